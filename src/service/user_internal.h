#pragma once

#include <memory>

#include "service/user.h"

class userService final : public UserService {
 public:
  userService(std::shared_ptr<UserRepository> userRepo, std::shared_ptr<ToolRepository> toolRepo, std::shared_ptr<ProjectRepository> projectRepo) : userRepo_(std::move(userRepo)), toolRepo_(std::move(toolRepo)), projectRepo_(std::move(projectRepo)) {}

  // --- Accounts ---

  // --- Dashboard ---

 private:
  std::shared_ptr<UserRepository> userRepo_;
  std::shared_ptr<ToolRepository> toolRepo_;
  std::shared_ptr<ProjectRepository> projectRepo_;
};
