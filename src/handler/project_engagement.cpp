/*
 * Maps each like, collect, view and comment route of a project onto one ProjectService call. The
 * project comes from the path parameter projectId, the acting user from the request and, where one
 * is involved, the comment from commentId. Every service result goes through
 * engagement_routes::Answer, which writes the response. The two routes that carry text bind it
 * first with BindContent, which writes its own failure response.
 */
#include "handler/engagement_routes.h"
#include "handler/project.h"
#include "http/query.h"

using engagement_routes::Answer;

namespace {

// Returns the view that Param gives, so it is only good while the request is.
std::string_view Id(const http::Request& req) { return req.Param("projectId"); }

}  // namespace

void ProjectHandler::LikeProject(http::Request& req, http::Response& res) {
  Answer(res, service_->LikeProject(req.Ctx(), req.UserID(), Id(req)));
}

void ProjectHandler::UnlikeProject(http::Request& req, http::Response& res) {
  Answer(res, service_->UnlikeProject(req.Ctx(), req.UserID(), Id(req)));
}

void ProjectHandler::CollectProject(http::Request& req, http::Response& res) {
  Answer(res, service_->CollectProject(req.Ctx(), req.UserID(), Id(req)));
}

void ProjectHandler::UncollectProject(http::Request& req, http::Response& res) {
  Answer(res, service_->UncollectProject(req.Ctx(), req.UserID(), Id(req)));
}

void ProjectHandler::AddView(http::Request& req, http::Response& res) {
  // No user id is passed, so a view is counted without the caller's identity.
  Answer(res, service_->AddView(req.Ctx(), Id(req)));
}

void ProjectHandler::GetComments(http::Request& req, http::Response& res) {
  // Here the cursor is read as a number, defaulting to 0, with limit defaulting to 10; the tool
  // thread reads its cursor as text and defaults limit to 20.
  Answer(res, service_->GetComments(req.Ctx(), Id(req), http::QueryInt(req, "cursor", 0),
                                    http::QueryInt(req, "limit", 10)));
}

void ProjectHandler::AddComment(http::Request& req, http::Response& res) {
  auto content = engagement_routes::BindContent(req, res);
  // BindContent has already written the failure response when it yields nothing, so returning here
  // just sends that response.
  if (!content) return;
  Answer(res, service_->AddComment(req.Ctx(), req.UserID(), Id(req), *content));
}

void ProjectHandler::DeleteComment(http::Request& req, http::Response& res) {
  Answer(res, service_->DeleteComment(req.Ctx(), req.UserID(), Id(req), req.Param("commentId")));
}

void ProjectHandler::LikeComment(http::Request& req, http::Response& res) {
  // Only the comment id and user reach the service; the project id in the path is not passed
  // along.
  Answer(res, service_->LikeComment(req.Ctx(), req.UserID(), req.Param("commentId")));
}

void ProjectHandler::ReplyComment(http::Request& req, http::Response& res) {
  auto content = engagement_routes::BindContent(req, res);
  if (!content) return;
  Answer(res, service_->ReplyComment(req.Ctx(), req.UserID(), Id(req), req.Param("commentId"), *content));
}

void ProjectHandler::DeleteReply(http::Request& req, http::Response& res) {
  Answer(res, service_->DeleteReply(req.Ctx(), req.UserID(), Id(req), req.Param("commentId")));
}
