#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "repository/user_repository.h"
#include "service/auth_throttle.h"
#include "util/context.h"
#include "util/error.h"

namespace mail {
class Mailer;
}  // namespace mail

class AuthService {
 public:
  virtual ~AuthService() = default;

  // --- Accounts ---
  // The secret checks below count against `attempt`; when it refuses, they fail without checking
  // and the attempt says so.

  // Issues a certify code for any well-formed address, account or not, and mails it. Nothing is
  // issued or sent when a code went to the address less than a minute ago, or when mail is off;
  // the caller answers alike in every case.
  virtual Status SendCertifyCode(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view email) = 0;
  // Sets a new password for the account of that address, given a certify code sent to it.
  virtual Status ForgotPassword(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view email,
                                std::string_view newPassword, std::string_view certifyPassword) = 0;
  // By e-mail when the identifier has an "@", else by user name and then by nickname.
  virtual Result<User> Login(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view usernameOrEmail,
                             std::string_view password) = 0;
  // A new account with the role "user"; its nickname is the user name.
  virtual Result<User> Register(const Context& ctx, std::string_view username, std::string_view email,
                                std::string_view password) = 0;
};

// Without a mailer, certify codes are neither issued nor sent by the service.
std::shared_ptr<AuthService> NewAuthService(std::shared_ptr<UserRepository> userRepo,
                                            std::shared_ptr<mail::Mailer> mailer = nullptr);
