#include <string>

#include "service/auth_internal.h"
#include "service/certify_code.h"
#include "util/certify_code.h"
#include "util/log.h"
#include "util/password.h"

Result<User> authService::Register(const Context& ctx, std::string_view username, std::string_view email,
                                   std::string_view password) {
  // A failed lookup counts as no match: the insert below still meets the unique keys.
  if (auto taken = userRepo_->GetByUsername(ctx, username); taken && *taken) return Fail("username already exists");
  if (auto taken = userRepo_->GetByEmail(ctx, email); taken && *taken) return Fail("email already exists");

  auto hash = HashPassword(password);
  if (!hash) return std::unexpected(hash.error());

  User user;
  user.Username = std::string(username);
  user.Nickname = std::string(username);
  user.Email = std::string(email);
  user.Password = *std::move(hash);
  user.Role = "user";
  if (auto created = userRepo_->Create(ctx, user); !created) return std::unexpected(created.error());
  return user;
}

Result<User> authService::Login(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view usernameOrEmail,
                                std::string_view password) {
  Result<std::optional<User>> found;
  if (usernameOrEmail.find('@') != std::string_view::npos) {
    found = userRepo_->GetByEmail(ctx, usernameOrEmail);
  } else {
    found = userRepo_->GetByUsername(ctx, usernameOrEmail);
    if (found && !*found) found = userRepo_->GetByNickname(ctx, usernameOrEmail);
  }
  if (!found) return Fail("数据库查询错误: " + found.error().Text());
  if (!*found) return Fail("用户不存在，请检查用户名、昵称或邮箱是否正确");
  // Counted per account rather than per spelling: the lookups ignore case, so "Demo" is "demo".
  const std::string key = AuthThrottle::AccountKey((*found)->ID);
  if (!attempt.Allow(key)) return Fail(std::string(kTooManyAttempts));
  if (!CheckPasswordHash(password, (*found)->Password)) {
    attempt.Failed(key);
    return Fail("密码错误，请重新输入");
  }
  attempt.Succeeded(key);
  return **std::move(found);
}

Status authService::ForgotPassword(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view email,
                                   std::string_view newPassword, std::string_view certifyPassword) {
  auto found = userRepo_->GetByEmail(ctx, email);
  if (!found || !*found) return Fail("user not found");
  const User& user = **found;

  // The code must have been issued for this account's own address.
  if (!validateCertifyCode(ctx, *userRepo_, attempt, user.Email, certifyPassword)) {
    return Fail(std::string(kCertifyCodeRefused));
  }
  auto hash = HashPassword(newPassword);
  if (!hash) return std::unexpected(hash.error());
  return userRepo_->UpdatePassword(ctx, user.ID, *hash);
}

Status authService::SendCertifyCode(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view email) {
  // Every request counts against the address as a wrong code would, so asking for codes and
  // guessing them share one budget per address and client.
  const std::string key = AuthThrottle::EmailKey(email);
  if (!attempt.Allow(key)) return Fail(std::string(kTooManyAttempts));
  attempt.Failed(key);

  // No account is looked up: every address is served the same way, in the same time.
  if (!mailer_) {
    logx::Printf("Certify code for {} not sent: mail is off (set SMTP_URL or MAIL_DIR)", email);
    return {};
  }
  if (mailsPerAddress_.Take(key, AuthThrottle::Clock::now()) > AuthThrottle::Clock::duration::zero()) {
    logx::Printf("Certify code for {} not sent: one was sent less than a minute ago", email);
    return {};
  }
  auto code = NewCertifyCode();
  if (!code) {
    mailsPerAddress_.Reset(key);
    return std::unexpected(code.error().Wrap("failed to issue certify code: "));
  }
  if (auto stored = userRepo_->CreateCertifyCode(ctx, email, CertifyCodeHash(*code)); !stored) {
    mailsPerAddress_.Reset(key);
    return std::unexpected(stored.error());
  }
  mailer_->Send(CertifyCodeMail(email, *code));
  return {};
}
