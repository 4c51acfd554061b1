#pragma once

#include <memory>

#include "service/auth.h"

class authService final : public AuthService {
 public:
  explicit authService(std::shared_ptr<UserRepository> userRepo) : userRepo_(std::move(userRepo)) {}

  // --- Accounts ---
  Status ForgotPassword(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view email,
                        std::string_view newPassword, std::string_view certifyPassword) override;
  Result<User> Login(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view usernameOrEmail,
                     std::string_view password) override;
  Result<User> Register(const Context& ctx, std::string_view username, std::string_view email,
                        std::string_view password) override;

 private:
  std::shared_ptr<UserRepository> userRepo_;
};
