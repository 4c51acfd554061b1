/*
 * Declares userService, which keeps the user, tool and project repositories and declares the
 * account methods, answering User records, and the dashboard methods, answering JSON.
 */
#pragma once

#include <memory>

#include "service/user.h"

class userService final : public UserService {
 public:
  // The three pointers are taken by value and moved into the members, so building the service
  // costs no extra reference-count updates.
  userService(std::shared_ptr<UserRepository> userRepo, std::shared_ptr<ToolRepository> toolRepo, std::shared_ptr<ProjectRepository> projectRepo) : userRepo_(std::move(userRepo)), toolRepo_(std::move(toolRepo)), projectRepo_(std::move(projectRepo)) {}

  // --- Accounts ---
  Result<User> GetProfile(const Context& ctx, int64_t userID) override;
  Result<User> UpdateProfile(const Context& ctx, int64_t userID, const ProfileChanges& changes) override;
  // Account changes that need proof take the throttle attempt by reference, so failed checks are
  // recorded on the caller's attempt.
  Result<User> UpdateEmail(const Context& ctx, AuthThrottle::Attempt& attempt, int64_t userID, std::string_view name,
                           std::string_view password, std::string_view newEmail, std::string_view code) override;
  Result<User> UpdatePassword(const Context& ctx, AuthThrottle::Attempt& attempt, int64_t userID,
                              std::string_view name, std::string_view email, std::string_view newPassword,
                              std::string_view code) override;

  // --- Dashboard ---
  Result<http::Json> GetCollection(const Context& ctx, int64_t userID) override;
  // An entry to delete is named by its resource type and numeric ID.
  Result<http::Json> DeleteCollection(const Context& ctx, int64_t userID, std::string_view resourceType,
                                      int64_t resourceID) override;
  Result<http::Json> GetSummit(const Context& ctx, int64_t userID) override;
  Result<http::Json> GetStatus(const Context& ctx, int64_t userID) override;
  Result<http::Json> UpdateResourceStatus(const Context& ctx, int64_t userID, std::string_view resourceType,
                                          std::string_view resourceID, std::string_view action,
                                          std::string_view state) override;

 private:
  std::shared_ptr<UserRepository> userRepo_;
  std::shared_ptr<ToolRepository> toolRepo_;
  std::shared_ptr<ProjectRepository> projectRepo_;
};
