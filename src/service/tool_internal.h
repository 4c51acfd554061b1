#pragma once

#include <memory>

#include "service/tool.h"

class toolService final : public ToolService {
 public:
  explicit toolService(std::shared_ptr<ToolRepository> toolRepo) : toolRepo_(std::move(toolRepo)) {}

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---

 private:
  std::shared_ptr<ToolRepository> toolRepo_;
};
