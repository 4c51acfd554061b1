/*
 * Answers tool listing, search and detail requests. Query and path values are read from the
 * request and passed straight to ToolService. Pages are written by ReplyToolPage. Detail failures
 * are mapped by kToolDetail, and each step of GetTool is written to the log.
 */
#include "handler/catalogue_json.h"
#include "handler/tool.h"
#include "http/query.h"
#include "http/response_helpers.h"
#include "util/log.h"

namespace handler {

namespace {

// A missing tool is named before the cause; any other failure is 500 with its text.
constexpr http::FailureRules kToolDetail{{.kind = ErrorKind::NotFound, .status = 404, .prefix = "Tool not found: "}};

}  // namespace

void ToolHandler::GetTools(http::Request& req, http::Response& res) {
  // The category filter is read as a list under the key "catagory", alongside any number of "tag"
  // values; the page size key is page_size, defaulting to 10.
  handler::ReplyToolPage(res, service_->GetTools(req.Ctx(), req.QueryAll("catagory"), req.QueryAll("tag"),
                                                req.Query("sort"), req.Query("cursor"),
                                                http::QueryInt(req, "page_size", 10)));
}

void ToolHandler::SearchTools(http::Request& req, http::Response& res) {
  // Search takes a single keyword and an optional resourceType, with the same page_size default of
  // 10.
  handler::ReplyToolPage(res, service_->SearchTools(req.Ctx(), req.Query("keyword"), req.Query("cursor"),
                                                   http::QueryInt(req, "page_size", 10), req.Query("resourceType")));
}

void ToolHandler::GetTool(http::Request& req, http::Response& res) {
  // Copied into an owned string so the same value can be logged and then handed to the service.
  std::string resourceID(req.Param("resourceId"));
  std::string resourceType = req.Query("resourceType");
  logx::Line("[DEBUG] GetTool called: resourceID={}, resourceType={}", resourceID, resourceType);
  // The caller's user id is passed with the lookup, so the answer may depend on who asks.
  auto answer = service_->GetTool(req.Ctx(), resourceID, resourceType, req.UserID());
  if (!answer) {
    logx::Line("[DEBUG] GetTool error: resourceID={}, error={}", resourceID, answer.error().Text());
    // With kToolDetail, a NotFound error becomes 404 with "Tool not found: " in front of the error
    // text; any other failure becomes 500.
    return http::Failure(res, answer.error(), kToolDetail);
  }
  logx::Line("[DEBUG] GetTool success: resourceID={}", resourceID);
  http::Success(res, handler::Envelope("success", handler::ToJson(std::move(*answer))));
}

}  // namespace handler
