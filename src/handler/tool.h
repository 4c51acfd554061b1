#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "service/tool.h"

class ToolHandler {
 public:
  explicit ToolHandler(std::shared_ptr<ToolService> service) : service_(std::move(service)) {}

  // Offers this handler's operations to the route table by name ("ToolHandler.Operation").
  void Bind(http::HandlerSet& set);

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  void SubmitTool(http::Request& req, http::Response& res);
  void UpdateTool(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<ToolService> service_;
};

std::unique_ptr<ToolHandler> NewToolHandler(std::shared_ptr<ToolService> service);
