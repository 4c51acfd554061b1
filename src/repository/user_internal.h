#pragma once

#include <memory>

#include "repository/user_repository.h"

// The implementation's declaration, shared by the source files that define its operations.
class userRepository final : public UserRepository {
 public:
  explicit userRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // --- Accounts ---
  Status Create(const Context& ctx, User& user) override;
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

 private:
  std::shared_ptr<Database> db_;
};
