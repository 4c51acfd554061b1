/*
 * Declares authService, an AuthService override that keeps the user repository and mailer it was
 * built with, plus its own per-address mail limiter. Registration, sign-in, password reset and
 * certify-code sending all go through userRepo_. Only SendCertifyCode uses mailer_ and
 * mailsPerAddress_.
 */
#pragma once

#include <memory>

#include "service/auth.h"
#include "util/mailer.h"
#include "util/rate_limiter.h"

class authService final : public AuthService {
 public:
  // Both pointers are moved in. A null mailer makes SendCertifyCode log the request and return
  // success without mailing.
  authService(std::shared_ptr<UserRepository> userRepo, std::shared_ptr<mail::Mailer> mailer)
      : userRepo_(std::move(userRepo)), mailer_(std::move(mailer)) {}

  // --- Accounts ---
  Status SendCertifyCode(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view email) override;
  Status ForgotPassword(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view email,
                        std::string_view newPassword, std::string_view certifyPassword) override;
  Result<User> Login(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view usernameOrEmail,
                     std::string_view password) override;
  Result<User> Register(const Context& ctx, std::string_view username, std::string_view email,
                        std::string_view password) override;

 private:
  std::shared_ptr<UserRepository> userRepo_;
  std::shared_ptr<mail::Mailer> mailer_;
  // One mail per address a minute, whatever the guessing limits say: it protects the inbox.
  RateLimiter mailsPerAddress_{Rate{1, std::chrono::minutes(1)}, 100000};
};
