#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "repository/tool_repository.h"
#include "util/context.h"
#include "util/error.h"

class ToolService {
 public:
  virtual ~ToolService() = default;

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
};

std::shared_ptr<ToolService> NewToolService(std::shared_ptr<ToolRepository> toolRepo);
