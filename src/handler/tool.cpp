/*
 * Builds a ToolHandler around a shared ToolService and registers its request methods in an
 * http::HandlerSet. Each entry pairs the name "ToolHandler.<Method>" with this object and a member
 * pointer. The method bodies are defined in the tool browse, engagement and submit sources.
 */
#include "handler/tool.h"

#include "http/response_helpers.h"

// Ownership of the new handler goes to the caller; the service stays shared.
std::unique_ptr<ToolHandler> NewToolHandler(std::shared_ptr<ToolService> service) {
  return std::make_unique<ToolHandler>(std::move(service));
}

// The strings follow the class-dot-method pattern, so renaming a method means updating its string
// here too.
void ToolHandler::Bind([[maybe_unused]] http::HandlerSet& set) {
  // --- Catalogue browsing ---
  set.Add("ToolHandler.GetTools", this, &ToolHandler::GetTools);
  set.Add("ToolHandler.SearchTools", this, &ToolHandler::SearchTools);
  set.Add("ToolHandler.GetTool", this, &ToolHandler::GetTool);

  // --- Likes, collections, views and comments ---
  set.Add("ToolHandler.LikeTool", this, &ToolHandler::LikeTool);
  set.Add("ToolHandler.UnlikeTool", this, &ToolHandler::UnlikeTool);
  set.Add("ToolHandler.CollectTool", this, &ToolHandler::CollectTool);
  set.Add("ToolHandler.UncollectTool", this, &ToolHandler::UncollectTool);
  set.Add("ToolHandler.AddView", this, &ToolHandler::AddView);
  set.Add("ToolHandler.GetComments", this, &ToolHandler::GetComments);
  set.Add("ToolHandler.AddComment", this, &ToolHandler::AddComment);
  set.Add("ToolHandler.DeleteComment", this, &ToolHandler::DeleteComment);
  set.Add("ToolHandler.LikeComment", this, &ToolHandler::LikeComment);
  set.Add("ToolHandler.ReplyComment", this, &ToolHandler::ReplyComment);
  set.Add("ToolHandler.DeleteReply", this, &ToolHandler::DeleteReply);

  // --- Submissions ---
  set.Add("ToolHandler.SubmitTool", this, &ToolHandler::SubmitTool);
  set.Add("ToolHandler.UpdateTool", this, &ToolHandler::UpdateTool);
}
