#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "model/submission_requests.h"
#include "repository/tool_repository.h"
#include "util/context.h"
#include "util/error.h"

class ToolService {
 public:
  virtual ~ToolService() = default;

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  // {"message": "Tool submitted successfully", "data": result object}; images are stored first.
  virtual Result<http::Json> SubmitTool(const Context& ctx, int64_t userID, const model::ToolSubmitRequest& req) = 0;
  // {"message": "Tool updated successfully"}.
  virtual Result<http::Json> UpdateTool(const Context& ctx, int64_t userID, const std::string& resourceID,
                                        const model::ToolSubmitRequest& req) = 0;
};

std::shared_ptr<ToolService> NewToolService(std::shared_ptr<ToolRepository> toolRepo);
