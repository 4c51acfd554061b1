#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "repository/user_repository.h"
#include "repository/tool_repository.h"
#include "repository/project_repository.h"
#include "util/context.h"
#include "util/error.h"

class UserService {
 public:
  virtual ~UserService() = default;

  // --- Accounts ---

  // --- Dashboard ---
};

std::shared_ptr<UserService> NewUserService(std::shared_ptr<UserRepository> userRepo, std::shared_ptr<ToolRepository> toolRepo, std::shared_ptr<ProjectRepository> projectRepo);
