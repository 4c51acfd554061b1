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
#include "util/image.h"

class ToolService {
 public:
  virtual ~ToolService() = default;

  // --- Catalogue browsing ---
  // Envelopes {"message": "success", "data": ...}; repository errors pass unchanged.
  virtual Result<http::Json> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                                      const std::vector<std::string>& tags, const std::string& sort,
                                      const std::string& cursor, int64_t pageSize) = 0;
  virtual Result<http::Json> SearchTools(const Context& ctx, const std::string& keyword, const std::string& cursor,
                                         int64_t pageSize, const std::string& resourceType) = 0;
  virtual Result<http::Json> GetTool(const Context& ctx, const std::string& resourceID,
                                     const std::string& resourceType, int64_t userID) = 0;

  // --- Submissions ---
  // {"message": "Tool submitted successfully", "data": result object}; images are stored first.
  virtual Result<http::Json> SubmitTool(const Context& ctx, int64_t userID, const model::ToolSubmitRequest& req) = 0;
  // {"message": "Tool updated successfully"}.
  virtual Result<http::Json> UpdateTool(const Context& ctx, int64_t userID, const std::string& resourceID,
                                        const model::ToolSubmitRequest& req) = 0;
};

// Submitted pictures are kept in `images`.
std::shared_ptr<ToolService> NewToolService(std::shared_ptr<ToolRepository> toolRepo,
                                            std::shared_ptr<const utils::ImageStore> images);
