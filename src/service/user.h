#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/dashboard.h"
#include "model/user.h"
#include "repository/project_repository.h"
#include "repository/tool_repository.h"
#include "repository/user_repository.h"
#include "service/auth_throttle.h"
#include "util/context.h"
#include "util/error.h"

namespace service {

// The signed-in user's own account and dashboard.
class UserService final {
 public:
  UserService(std::shared_ptr<repository::UserRepository> users, std::shared_ptr<repository::ToolRepository> tools,
              std::shared_ptr<repository::ProjectRepository> projects)
      : users_(std::move(users)), tools_(std::move(tools)), projects_(std::move(projects)) {}

  // --- Accounts ---
  // The failure of an account operation whose account no longer exists (answered 404).
  static constexpr std::string_view kUserNotFound = "User not found";

  // A profile update: avatar always replaces, the others only when non-empty.
  struct ProfileChanges {
    std::string nickname;
    std::string avatar;
    std::string description;
    std::string facePhoto;
  };

  Result<model::User> GetProfile(const Context& ctx, int64_t userId);
  Result<model::User> UpdateProfile(const Context& ctx, int64_t userId, const ProfileChanges& changes);
  // The new address is proven by a certify code issued for it. The password and code checks
  // count against `attempt` as logins and code checks do.
  Result<model::User> UpdateEmail(const Context& ctx, AuthThrottle::Attempt& attempt, int64_t userId,
                                  std::string_view name, std::string_view password, std::string_view newEmail,
                                  std::string_view code);
  // The account's own address is proven by a certify code issued for it.
  Result<model::User> UpdatePassword(const Context& ctx, AuthThrottle::Attempt& attempt, int64_t userId,
                                     std::string_view name, std::string_view email, std::string_view newPassword,
                                     std::string_view code);

  // --- Dashboard ---
  // The collections view. A group whose read failed is shown empty: the view itself never fails.
  Result<model::CollectionsView> GetCollection(const Context& ctx, int64_t userId);
  // Removes one entry and answers the view read afterwards.
  Result<model::CollectionsView> DeleteCollection(const Context& ctx, int64_t userId, std::string_view resourceType,
                                                  int64_t resourceId);
  // The user's submissions of all three kinds, each with its review status; failed groups as above.
  Result<model::SubmissionsView> GetSummit(const Context& ctx, int64_t userId);
  // The same for tools and projects only.
  Result<model::SubmissionsView> GetStatus(const Context& ctx, int64_t userId);
  // The owner sets a tool's or project's status to anything but "approved"; logged with the owner as operator.
  Result<model::StatusChange> UpdateResourceStatus(const Context& ctx, int64_t userId, std::string_view resourceType,
                                                   std::string_view resourceId, std::string_view action,
                                                   std::string_view state);

 private:
  std::shared_ptr<repository::UserRepository> users_;
  std::shared_ptr<repository::ToolRepository> tools_;
  std::shared_ptr<repository::ProjectRepository> projects_;
};

}  // namespace service
