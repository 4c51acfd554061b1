#pragma once

#include <memory>

#include "service/tool.h"

class toolService final : public ToolService {
 public:
  explicit toolService(std::shared_ptr<ToolRepository> toolRepo) : toolRepo_(std::move(toolRepo)) {}

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  Result<http::Json> SubmitTool(const Context& ctx, int64_t userID, const model::ToolSubmitRequest& req) override;
  Result<http::Json> UpdateTool(const Context& ctx, int64_t userID, const std::string& resourceID,
                                const model::ToolSubmitRequest& req) override;

 private:
  std::shared_ptr<ToolRepository> toolRepo_;
};
