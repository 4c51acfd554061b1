#include "handler/tool.h"

#include "http/response_helpers.h"

std::unique_ptr<ToolHandler> NewToolHandler(std::shared_ptr<ToolService> service) {
  return std::make_unique<ToolHandler>(std::move(service));
}

void ToolHandler::Bind([[maybe_unused]] http::HandlerSet& set) {
  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  set.Add("ToolHandler.SubmitTool", this, &ToolHandler::SubmitTool);
  set.Add("ToolHandler.UpdateTool", this, &ToolHandler::UpdateTool);
}
