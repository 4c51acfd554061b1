/*
 * Builds the user service on the heap, moving each of the three repositories in.
 */
#include "service/user_internal.h"

std::shared_ptr<UserService> NewUserService(std::shared_ptr<UserRepository> userRepo, std::shared_ptr<ToolRepository> toolRepo, std::shared_ptr<ProjectRepository> projectRepo) {
  return std::make_shared<userService>(std::move(userRepo), std::move(toolRepo), std::move(projectRepo));
}
