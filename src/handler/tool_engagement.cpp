/*
 * Maps each like, collect, view and comment route of a tool onto one ToolService call. The tool
 * comes from the path parameter resourceId, the acting user from the request and the comment from
 * commentId. Answer writes every service result into the response. The two text routes first bind
 * their content with BindContent, which writes its own failure response.
 */
#include "handler/engagement_routes.h"
#include "handler/tool.h"
#include "http/query.h"

using engagement_routes::Answer;

namespace {

// Tools are addressed by resourceId, not projectId; the returned view is only good while the
// request is.
std::string_view Id(const http::Request& req) { return req.Param("resourceId"); }

}  // namespace

void ToolHandler::LikeTool(http::Request& req, http::Response& res) {
  Answer(res, service_->LikeTool(req.Ctx(), req.UserID(), Id(req)));
}

void ToolHandler::UnlikeTool(http::Request& req, http::Response& res) {
  Answer(res, service_->UnlikeTool(req.Ctx(), req.UserID(), Id(req)));
}

void ToolHandler::CollectTool(http::Request& req, http::Response& res) {
  Answer(res, service_->CollectTool(req.Ctx(), req.UserID(), Id(req)));
}

void ToolHandler::UncollectTool(http::Request& req, http::Response& res) {
  Answer(res, service_->UncollectTool(req.Ctx(), req.UserID(), Id(req)));
}

void ToolHandler::AddView(http::Request& req, http::Response& res) {
  // Counted without any user id.
  Answer(res, service_->AddView(req.Ctx(), Id(req)));
}

void ToolHandler::GetComments(http::Request& req, http::Response& res) {
  // The tool thread takes its cursor as text and reads the leading number itself.
  Answer(res, service_->GetComments(req.Ctx(), Id(req), req.Query("cursor"), http::QueryInt(req, "limit", 20)));
}

void ToolHandler::AddComment(http::Request& req, http::Response& res) {
  auto content = engagement_routes::BindContent(req, res);
  // When BindContent yields nothing, the failure response has already been written.
  if (!content) return;
  Answer(res, service_->AddComment(req.Ctx(), req.UserID(), Id(req), *content));
}

void ToolHandler::DeleteComment(http::Request& req, http::Response& res) {
  Answer(res, service_->DeleteComment(req.Ctx(), req.UserID(), Id(req), req.Param("commentId")));
}

void ToolHandler::LikeComment(http::Request& req, http::Response& res) {
  // Unlike the project version, the tool's id is passed along with the comment id.
  Answer(res, service_->LikeComment(req.Ctx(), req.UserID(), Id(req), req.Param("commentId")));
}

void ToolHandler::ReplyComment(http::Request& req, http::Response& res) {
  auto content = engagement_routes::BindContent(req, res);
  // Same early return as AddComment: the bind failure is already answered.
  if (!content) return;
  Answer(res, service_->ReplyComment(req.Ctx(), req.UserID(), Id(req), req.Param("commentId"), *content));
}

void ToolHandler::DeleteReply(http::Request& req, http::Response& res) {
  Answer(res, service_->DeleteReply(req.Ctx(), req.UserID(), Id(req), req.Param("commentId")));
}
