/*
 * Declares every HTTP route once, as a compile-time table whose rows give number, method, path,
 * bound handler, access level, and optionally a body limit and how the request runs, and turns
 * that table into a router. Each row's number must equal its one-based position, which a
 * static_assert checks. The zero-based position is both the route id handed to the router and the
 * slot BuildApp reserves in request metrics. A row's handler comes from On<...> and is called with
 * a Handlers value to bind it to live handler objects; engagement rows add an Engaged kind, so one
 * EngagementHandler member serves tools, courses and projects.
 */
#include "server/route_table.h"

#include "handler/admin.h"
#include "handler/auth.h"
#include "handler/course.h"
#include "handler/engagement.h"
#include "handler/openapi.h"
#include "handler/operations.h"
#include "handler/project.h"
#include "handler/tool.h"
#include "handler/upload.h"
#include "handler/user.h"

namespace server {
namespace {

using handler::AdminHandler;
using handler::AuthHandler;
using handler::CourseHandler;
using handler::EngagementHandler;
using handler::OperationsHandler;
using handler::ProjectHandler;
using handler::ToolHandler;
using handler::UploadHandler;
using handler::UserHandler;

// Adding a row means raising kRouteCount as well, since std::array refuses more initializers than
// its size, and giving the row the next number. Rows that name no body limit or run mode take
// RouteSpec's defaults; account routes use kAccountBodyLimit, and routes that carry images use one
// of the image limits. Access is Public, Token or Admin and travels with the row into router.Add.
// The three operations rows pass kJsonBodyLimit only to reach the run-mode field: /healthz and
// /metrics run Inline, while /readyz runs as Probe. /auth/certify-code sits after them at the end,
// where a new row can go without renumbering any other.
constexpr std::array<RouteSpec, kRouteCount> kRoutes = {{
  {1, "POST", "/auth/register", On<&AuthHandler::Register>, http::Access::Public, kAccountBodyLimit},
  {2, "POST", "/auth/login", On<&AuthHandler::Login>, http::Access::Public, kAccountBodyLimit},
  {3, "POST", "/auth/forgot-password", On<&AuthHandler::ForgotPassword>, http::Access::Public, kAccountBodyLimit},
  {4, "POST", "/users/logout", On<&UserHandler::Logout>, http::Access::Token},
  {5, "GET", "/users/profile", On<&UserHandler::GetProfile>, http::Access::Token},
  {6, "GET", "/users/status", On<&UserHandler::GetStatus>, http::Access::Token},
  {7, "GET", "/users/collection", On<&UserHandler::GetCollection>, http::Access::Token},
  {8, "POST", "/users/update", On<&UserHandler::UpdateProfile>, http::Access::Token, kTwoImagesBodyLimit},
  {9, "DELETE", "/users/collection/:resourceType/:resourceId/", On<&UserHandler::DeleteCollection>, http::Access::Token},
  {10, "GET", "/users/summit", On<&UserHandler::GetSummit>, http::Access::Token},
  {11, "PUT", "/users/status/:resourceType/:resourceId/statu", On<&UserHandler::UpdateResourceStatus>, http::Access::Token},
  {12, "POST", "/users/profile/new_email", On<&UserHandler::UpdateEmail>, http::Access::Token, kAccountBodyLimit},
  {13, "POST", "/users/profile/new_passward", On<&UserHandler::UpdatePassword>, http::Access::Token, kAccountBodyLimit},
  {14, "GET", "/tools/profile", On<&ToolHandler::GetTools>, http::Access::Public},
  {15, "GET", "/tools/search", On<&ToolHandler::SearchTools>, http::Access::Public},
  {16, "POST", "/tools/submit", On<&ToolHandler::SubmitTool>, http::Access::Token, kImageListBodyLimit},
  {17, "GET", "/tools/:resourceId/comments", On<&EngagementHandler::GetComments, Engaged::Tool>, http::Access::Public},
  {18, "POST", "/tools/:resourceId/comments", On<&EngagementHandler::AddComment, Engaged::Tool>, http::Access::Token},
  {19, "DELETE", "/tools/:resourceId/comments/:commentId", On<&EngagementHandler::DeleteComment, Engaged::Tool>, http::Access::Token},
  {20, "POST", "/tools/:resourceId/comments/:commentId/like", On<&EngagementHandler::LikeComment, Engaged::Tool>, http::Access::Token},
  {21, "POST", "/tools/:resourceId/comments/:commentId/reply", On<&EngagementHandler::ReplyComment, Engaged::Tool>, http::Access::Token},
  {22, "DELETE", "/tools/:resourceId/comments/:commentId/reply", On<&EngagementHandler::DeleteReply, Engaged::Tool>, http::Access::Token},
  {23, "POST", "/tools/:resourceId/views", On<&EngagementHandler::AddView, Engaged::Tool>, http::Access::Public},
  {24, "POST", "/tools/:resourceId/collections", On<&EngagementHandler::Collect, Engaged::Tool>, http::Access::Token},
  {25, "DELETE", "/tools/:resourceId/collections", On<&EngagementHandler::Uncollect, Engaged::Tool>, http::Access::Token},
  {26, "POST", "/tools/:resourceId/like", On<&EngagementHandler::Like, Engaged::Tool>, http::Access::Token},
  {27, "DELETE", "/tools/:resourceId/like", On<&EngagementHandler::Unlike, Engaged::Tool>, http::Access::Token},
  {28, "GET", "/tools/:resourceId", On<&ToolHandler::GetTool>, http::Access::Public},
  {29, "PUT", "/tools/:resourceId", On<&ToolHandler::UpdateTool>, http::Access::Token, kImageListBodyLimit},
  {30, "GET", "/course", On<&CourseHandler::GetCourses>, http::Access::Public},
  {31, "GET", "/course/search", On<&CourseHandler::SearchCourses>, http::Access::Public},
  {32, "GET", "/course/:courseId", On<&CourseHandler::GetCourse>, http::Access::Public},
  {33, "POST", "/course/submit", On<&CourseHandler::SubmitCourse>, http::Access::Token, kOneImageBodyLimit},
  {34, "POST", "/course/:courseId/view", On<&EngagementHandler::AddView, Engaged::Course>, http::Access::Public},
  {35, "POST", "/course/:courseId/collections", On<&EngagementHandler::Collect, Engaged::Course>, http::Access::Token},
  {36, "DELETE", "/course/:courseId/collections", On<&EngagementHandler::Uncollect, Engaged::Course>, http::Access::Token},
  {37, "POST", "/course/:courseId/like", On<&EngagementHandler::Like, Engaged::Course>, http::Access::Token},
  {38, "DELETE", "/course/:courseId/like", On<&EngagementHandler::Unlike, Engaged::Course>, http::Access::Token},
  {39, "GET", "/course/:courseId/comments", On<&EngagementHandler::GetComments, Engaged::Course>, http::Access::Public},
  {40, "POST", "/course/:courseId/comments", On<&EngagementHandler::AddComment, Engaged::Course>, http::Access::Token},
  {41, "DELETE", "/course/:courseId/comments/:commentId", On<&EngagementHandler::DeleteComment, Engaged::Course>, http::Access::Token},
  {42, "POST", "/course/:courseId/comments/:commentId/like", On<&EngagementHandler::LikeComment, Engaged::Course>, http::Access::Token},
  {43, "POST", "/course/:courseId/comments/:commentId/reply", On<&EngagementHandler::ReplyComment, Engaged::Course>, http::Access::Token},
  {44, "DELETE", "/course/:courseId/comments/:commentId/reply", On<&EngagementHandler::DeleteReply, Engaged::Course>, http::Access::Token},
  {45, "GET", "/course/:courseId/resources", On<&CourseHandler::GetResources>, http::Access::Public},
  {46, "POST", "/course/:courseId/resources", On<&CourseHandler::UploadResource>, http::Access::Token},
  {47, "GET", "/course/:courseId/textbooks/:textbookId/download", On<&CourseHandler::DownloadTextbook>, http::Access::Token},
  {48, "GET", "/projects/profile", On<&ProjectHandler::GetProjects>, http::Access::Public},
  {49, "GET", "/projects/search", On<&ProjectHandler::SearchProjects>, http::Access::Public},
  {50, "GET", "/projects/:projectId", On<&ProjectHandler::GetProject>, http::Access::Public},
  {51, "PUT", "/projects/:projectId", On<&ProjectHandler::UpdateProject>, http::Access::Token, kImageListBodyLimit},
  {52, "POST", "/projects/upload", On<&ProjectHandler::UploadProject>, http::Access::Token, kImageListBodyLimit},
  {53, "POST", "/projects/:projectId/like", On<&EngagementHandler::Like, Engaged::Project>, http::Access::Token},
  {54, "DELETE", "/projects/:projectId/like", On<&EngagementHandler::Unlike, Engaged::Project>, http::Access::Token},
  {55, "GET", "/projects/:projectId/comments", On<&EngagementHandler::GetComments, Engaged::Project>, http::Access::Public},
  {56, "POST", "/projects/:projectId/comments", On<&EngagementHandler::AddComment, Engaged::Project>, http::Access::Token},
  {57, "DELETE", "/projects/:projectId/comments/:commentId", On<&EngagementHandler::DeleteComment, Engaged::Project>, http::Access::Token},
  {58, "POST", "/projects/:projectId/comments/:commentId/like", On<&EngagementHandler::LikeComment, Engaged::Project>, http::Access::Token},
  {59, "POST", "/projects/:projectId/comments/:commentId/reply", On<&EngagementHandler::ReplyComment, Engaged::Project>, http::Access::Token},
  {60, "DELETE", "/projects/:projectId/comments/:commentId/reply", On<&EngagementHandler::DeleteReply, Engaged::Project>, http::Access::Token},
  {61, "POST", "/projects/:projectId/view", On<&EngagementHandler::AddView, Engaged::Project>, http::Access::Public},
  {62, "POST", "/projects/:projectId/collected", On<&EngagementHandler::Collect, Engaged::Project>, http::Access::Token},
  {63, "DELETE", "/projects/:projectId/collected", On<&EngagementHandler::Uncollect, Engaged::Project>, http::Access::Token},
  {64, "GET", "/admin/pending", On<&AdminHandler::GetPending>, http::Access::Admin},
  {65, "POST", "/admin/review/:itemId", On<&AdminHandler::ReviewItem>, http::Access::Admin},
  {66, "GET", "/admin/review/:itemId", On<&AdminHandler::ReviewItem>, http::Access::Admin},
  {67, "POST", "/api/upload/image", On<&UploadHandler::UploadImage>, http::Access::Token, kUploadBodyLimit},
  {68, "POST", "/api/upload/process", On<&UploadHandler::ProcessImageURL>, http::Access::Token, kOneImageBodyLimit},
  {69, "GET", "/openapi.json", On<&handler::ServeOpenApiDocument>, http::Access::Public},
  // Operations: answered without waiting for a worker, so a busy catalogue cannot make the
  // process look dead or its metrics go silent.
  {70, "GET", "/healthz", On<&OperationsHandler::Healthz>, http::Access::Public, kJsonBodyLimit, http::Runs::Inline},
  {71, "GET", "/readyz", On<&OperationsHandler::Readyz>, http::Access::Public, kJsonBodyLimit, http::Runs::Probe},
  {72, "GET", "/metrics", On<&OperationsHandler::Metrics>, http::Access::Public, kJsonBodyLimit, http::Runs::Inline},
  {73, "POST", "/auth/certify-code", On<&AuthHandler::SendCertifyCode>, http::Access::Public, kAccountBodyLimit},
}};

// The number is the row's place: metrics, logs and the API reference know a route by it.
constexpr bool NumberedInOrder() {
  // Walks the rows at compile time: index 0 must carry number 1, and the last index, 72, must
  // carry 73.
  for (size_t i = 0; i < kRoutes.size(); ++i) {
    // Any gap or swap fails here. Inserting a row mid-table therefore means renumbering every
    // later row, and because metrics, logs and the API reference name routes by number, all of
    // those later routes change identity.
    if (kRoutes[i].number != static_cast<int>(i) + 1) return false;
  }
  // Reached only when every row matched its place.
  return true;
}
// Evaluated by the compiler, so a misnumbered table fails the build instead of surfacing at run
// time.
static_assert(NumberedInOrder());

}  // namespace

// Returns the one static table by reference; BuildApp walks it to name one metrics slot per route
// before the router exists.
const std::array<RouteSpec, kRouteCount>& RouteTable() { return kRoutes; }

// Registers rows in table order, binding each row's handler to the objects behind the pointers in
// handlers, so those objects must stay alive while the router is in use.
http::Router MakeRouter(const Handlers& handlers) {
  http::Router router;
  for (size_t i = 0; i < kRoutes.size(); ++i) {
    const auto& route = kRoutes[i];
    // The route id is the zero-based index, one below the row's number: /healthz, number 70, gets
    // id 69, which matches metricRoutes[69] in BuildApp. Method, path, access level, body limit
    // and run mode pass straight from the row.
    router.Add(route.method, route.path, route.access, route.handler(handlers), route.maxBody, static_cast<int>(i),
               route.runs);
  }
  // Returned by value; BuildApp moves it into the pipeline.
  return router;
}

}  // namespace server
