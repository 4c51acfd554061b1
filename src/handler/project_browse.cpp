#include "handler/project.h"
#include "http/query.h"
#include "http/response_helpers.h"

namespace {

// Only approved projects are shown, and a missing one gets a fixed message; any other failure is
// 500 with its text.
constexpr http::FailureRules kProjectDetail{
    {.kind = ErrorKind::NotFound, .status = 404, .message = "Project not found"}};

}  // namespace

void ProjectHandler::GetProjects(http::Request& req, http::Response& res) {
  // The list filters by one category, under the key "catagory"; the search takes "category" as a list.
  auto answer = service_->GetProjects(req.Ctx(), req.Query("catagory"), req.QueryAll("techStack"), req.Query("sort"),
                                      http::QueryInt(req, "limit", 10), req.Query("cursor"),
                                      req.Query("resourceType"));
  http::Reply(res, answer);
}

void ProjectHandler::SearchProjects(http::Request& req, http::Response& res) {
  auto answer = service_->SearchProjects(req.Ctx(), req.Query("keyword"), req.QueryAll("category"),
                                         req.Query("cursor"), http::QueryInt(req, "limit", 10));
  http::Reply(res, answer);
}

void ProjectHandler::GetProject(http::Request& req, http::Response& res) {
  auto answer = service_->GetProject(req.Ctx(), std::string(req.Param("projectId")));
  http::Reply(res, answer, kProjectDetail);
}
