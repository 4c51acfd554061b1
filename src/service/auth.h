#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "model/user.h"
#include "repository/user_repository.h"
#include "service/auth_throttle.h"
#include "util/context.h"
#include "util/error.h"
#include "util/rate_limiter.h"

namespace mail {
class Mailer;
}  // namespace mail

namespace service {

// Registration, sign-in and the certify codes that prove an address. The secret checks count
// against `attempt`; when it refuses, they fail without checking and the attempt says so.
class AuthService final {
 public:
  // Without a mailer, certify codes are neither issued nor sent.
  explicit AuthService(std::shared_ptr<repository::UserRepository> users,
                       std::shared_ptr<mail::Mailer> mailer = nullptr)
      : users_(std::move(users)), mailer_(std::move(mailer)) {}

  // Issues a certify code for any well-formed address, account or not, and mails it. Nothing is
  // issued or sent when a code went to the address less than a minute ago, or when mail is off;
  // the caller answers alike in every case.
  Status SendCertifyCode(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view email);
  // Sets a new password for the account of that address, given a certify code sent to it.
  Status ForgotPassword(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view email,
                        std::string_view newPassword, std::string_view certifyPassword);
  // By e-mail when the identifier has an "@", else by user name and then by nickname.
  Result<model::User> Login(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view usernameOrEmail,
                            std::string_view password);
  // A new account with the role "user"; its nickname is the user name.
  Result<model::User> Register(const Context& ctx, std::string_view username, std::string_view email,
                               std::string_view password);

 private:
  std::shared_ptr<repository::UserRepository> users_;
  std::shared_ptr<mail::Mailer> mailer_;
  // One mail per address a minute, whatever the guessing limits say: it protects the inbox.
  RateLimiter mailsPerAddress_{Rate{1, std::chrono::minutes(1)}, 100000};
};

}  // namespace service
