#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  // The failure of an account operation whose account no longer exists (answered 404).
  static constexpr std::string_view kUserNotFound = "User not found";

  // A profile update: Avatar always replaces, the others only when non-empty.
  struct ProfileChanges {
    std::string Nickname;
    std::string Avatar;
    std::string Description;
    std::string FacePhoto;
  };

  virtual Result<User> GetProfile(const Context& ctx, int64_t userID) = 0;
  virtual Result<User> UpdateProfile(const Context& ctx, int64_t userID, const ProfileChanges& changes) = 0;
  // The new address is proven by a certify code issued for it.
  virtual Result<User> UpdateEmail(const Context& ctx, int64_t userID, std::string_view name,
                                   std::string_view password, std::string_view newEmail, std::string_view code) = 0;
  // The account's own address is proven by a certify code issued for it.
  virtual Result<User> UpdatePassword(const Context& ctx, int64_t userID, std::string_view name,
                                      std::string_view email, std::string_view newPassword,
                                      std::string_view code) = 0;

  // --- Dashboard ---
};

std::shared_ptr<UserService> NewUserService(std::shared_ptr<UserRepository> userRepo, std::shared_ptr<ToolRepository> toolRepo, std::shared_ptr<ProjectRepository> projectRepo);
