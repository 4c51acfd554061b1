/*
 * Declares userRepository, a final class built on UserRepository that holds one shared database
 * handle and declares overrides for the account operations and the dashboard operations. The
 * handle is set only at construction, and every declared operation takes a Context as its first
 * argument.
 */
#pragma once

#include <memory>

#include "repository/user_repository.h"

// The implementation's declaration, shared by the source files that define its operations.
class userRepository final : public UserRepository {
 public:
  // Takes shared ownership of the handle by moving the pointer in, so the Database stays alive
  // while any owner holds it; a null pointer is stored as given.
  explicit userRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // --- Accounts ---
  Status Create(const Context& ctx, User& user) override;
  // Each lookup wraps an optional in a Result, so a failed read and an absent account come back as
  // two different answers.
  Result<std::optional<User>> GetByID(const Context& ctx, int64_t id) override;
  Result<std::optional<User>> GetByUsername(const Context& ctx, std::string_view username) override;
  Result<std::optional<User>> GetByEmail(const Context& ctx, std::string_view email) override;
  Result<std::optional<User>> GetByNickname(const Context& ctx, std::string_view nickname) override;
  Status Update(const Context& ctx, const User& user) override;
  Status UpdatePassword(const Context& ctx, int64_t id, std::string_view hash) override;
  Status UpdateEmail(const Context& ctx, int64_t id, std::string_view email) override;
  Status SetRole(const Context& ctx, int64_t id, std::string_view role) override;
  Status CreateCertifyCode(const Context& ctx, std::string_view email, std::string_view codeHash) override;
  Result<bool> UseCertifyCode(const Context& ctx, std::string_view email, std::string_view codeHash) override;
  Status CountCertifyCodeFailure(const Context& ctx, std::string_view email) override;

  // --- Dashboard ---
  Result<std::vector<http::Json>> GetCollections(const Context& ctx, int64_t userID,
                                                 std::string_view resourceType) override;
  Status DeleteCollection(const Context& ctx, int64_t userID, std::string_view resourceType,
                          int64_t resourceID) override;
  Result<std::vector<http::Json>> GetUserSubmissions(const Context& ctx, int64_t userID,
                                                     std::string_view resourceType) override;
  Result<std::vector<http::Json>> GetUserPendingItems(const Context& ctx, int64_t userID,
                                                      std::string_view resourceType) override;
  // Answers only a Status, so success or an error is its whole result.
  Status GetResourceStatus(const Context& ctx, std::string_view resourceType, std::string_view resourceID,
                           int64_t userID) override;
  Result<std::string> GetResourceOldStatus(const Context& ctx, std::string_view resourceType,
                                           std::string_view resourceID) override;
  Status LogStatusChange(const Context& ctx, std::string_view resourceType, std::string_view resourceID,
                         std::string_view oldStatus, std::string_view newStatus, int64_t operatorID) override;
  // A Result wrapping a bool separates a failed check from a plain "no".
  Result<bool> IsApprovedStatus(const Context& ctx, std::string_view status) override;

 private:
  // The one database handle every operation uses; other holders of the same pointer keep the same
  // Database alive.
  std::shared_ptr<Database> db_;
};
