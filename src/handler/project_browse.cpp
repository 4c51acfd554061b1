#include "handler/project.h"
#include "http/query.h"
#include "http/response_helpers.h"

void ProjectHandler::GetProjects(http::Request& req, http::Response& res) {
  // The list filters by one category, under the key "catagory"; the search takes "category" as a list.
  auto answer = service_->GetProjects(req.Ctx(), req.Query("catagory"), req.QueryAll("techStack"), req.Query("sort"),
                                      http::QueryInt(req, "limit", 10), req.Query("cursor"),
                                      req.Query("resourceType"));
  if (!answer) return http::Error(res, 500, answer.error().Text());
  http::Success(res, *answer);
}

void ProjectHandler::SearchProjects(http::Request& req, http::Response& res) {
  auto answer = service_->SearchProjects(req.Ctx(), req.Query("keyword"), req.QueryAll("category"),
                                         req.Query("cursor"), http::QueryInt(req, "limit", 10));
  if (!answer) return http::Error(res, 500, answer.error().Text());
  http::Success(res, *answer);
}

void ProjectHandler::GetProject(http::Request& req, http::Response& res) {
  auto answer = service_->GetProject(req.Ctx(), std::string(req.Param("projectId")));
  if (!answer) return http::Error(res, 404, "Project not found");
  http::Success(res, *answer);
}
