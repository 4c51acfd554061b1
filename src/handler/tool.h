/*
 * Declares ToolHandler, which keeps a shared ToolService and forwards each tool request to it,
 * writing the result into the response.
 */
#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "service/tool.h"

namespace handler {

class ToolHandler final {
 public:
  explicit ToolHandler(std::shared_ptr<service::ToolService> service) : service_(std::move(service)) {}

  // --- Catalogue browsing ---
  void GetTools(http::Request& req, http::Response& res);
  void SearchTools(http::Request& req, http::Response& res);
  void GetTool(http::Request& req, http::Response& res);

  // --- Submissions ---
  void SubmitTool(http::Request& req, http::Response& res);
  void UpdateTool(http::Request& req, http::Response& res);

 private:
  // Every method reaches the service through this shared pointer.
  std::shared_ptr<service::ToolService> service_;
};

}  // namespace handler
