#include "handler/catalogue_json.h"
#include "handler/project.h"
#include "http/query.h"
#include "http/response_helpers.h"

namespace handler {

namespace {

// Only approved projects are shown, and a missing one gets a fixed message; any other failure is
// 500 with its text.
constexpr http::FailureRules kProjectDetail{
    {.kind = ErrorKind::NotFound, .status = 404, .message = "Project not found"}};

}  // namespace

void ProjectHandler::GetProjects(http::Request& req, http::Response& res) {
  // The list filters by one category, under the key "catagory"; the search takes "category" as a list.
  handler::ReplyRecord(res, service_->GetProjects(req.Ctx(), req.Query("catagory"), req.QueryAll("techStack"),
                                                   req.Query("sort"), http::QueryInt(req, "limit", 10),
                                                   req.Query("cursor"), req.Query("resourceType")));
}

void ProjectHandler::SearchProjects(http::Request& req, http::Response& res) {
  handler::ReplyRecord(res, service_->SearchProjects(req.Ctx(), req.Query("keyword"), req.QueryAll("category"),
                                                      req.Query("cursor"), http::QueryInt(req, "limit", 10)));
}

void ProjectHandler::GetProject(http::Request& req, http::Response& res) {
  handler::ReplyRecord(res, service_->GetProject(req.Ctx(), std::string(req.Param("projectId"))), kProjectDetail);
}

}  // namespace handler
