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
#include "service/auth_throttle.h"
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
  // The new address is proven by a certify code issued for it. The password and code checks
  // count against `attempt` as logins and code checks do.
  virtual Result<User> UpdateEmail(const Context& ctx, AuthThrottle::Attempt& attempt, int64_t userID,
                                   std::string_view name, std::string_view password, std::string_view newEmail,
                                   std::string_view code) = 0;
  // The account's own address is proven by a certify code issued for it.
  virtual Result<User> UpdatePassword(const Context& ctx, AuthThrottle::Attempt& attempt, int64_t userID,
                                      std::string_view name, std::string_view email, std::string_view newPassword,
                                      std::string_view code) = 0;

  // --- Dashboard ---
  // The collections view: "tools", "resources" (projects) and "teaches" (courses).
  virtual Result<http::Json> GetCollection(const Context& ctx, int64_t userID) = 0;
  // Removes one entry and answers the view read afterwards.
  virtual Result<http::Json> DeleteCollection(const Context& ctx, int64_t userID, std::string_view resourceType,
                                              int64_t resourceID) = 0;
  // The user's submissions of all three kinds, each with its review status.
  virtual Result<http::Json> GetSummit(const Context& ctx, int64_t userID) = 0;
  // The same for tools and projects; "teaches" is always [].
  virtual Result<http::Json> GetStatus(const Context& ctx, int64_t userID) = 0;
  // The owner sets a tool's or project's status to anything but "approved"; logged with the owner as operator.
  virtual Result<http::Json> UpdateResourceStatus(const Context& ctx, int64_t userID, std::string_view resourceType,
                                                  std::string_view resourceID, std::string_view action,
                                                  std::string_view state) = 0;
};

std::shared_ptr<UserService> NewUserService(std::shared_ptr<UserRepository> userRepo, std::shared_ptr<ToolRepository> toolRepo, std::shared_ptr<ProjectRepository> projectRepo);
