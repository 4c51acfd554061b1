#include "service/auth.h"

#include <string>

#include "service/certify_code.h"
#include "util/certify_code.h"
#include "util/log.h"
#include "util/mailer.h"
#include "util/password.h"

namespace service {

Result<model::User> AuthService::Register(const Context& ctx, std::string_view username, std::string_view email,
                                   std::string_view password) {
  // A failed lookup counts as no match: the insert below still meets the unique keys.
  if (auto taken = users_->GetByUsername(ctx, username); taken && *taken) return Fail("username already exists");
  if (auto taken = users_->GetByEmail(ctx, email); taken && *taken) return Fail("email already exists");

  auto hash = HashPassword(password);
  if (!hash) return std::unexpected(hash.error());

  model::User user;
  user.username = std::string(username);
  user.nickname = std::string(username);
  user.email = std::string(email);
  user.passwordHash = *std::move(hash);
  user.role = "user";
  if (auto created = users_->Create(ctx, user); !created) return std::unexpected(created.error());
  return user;
}

Result<model::User> AuthService::Login(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view usernameOrEmail,
                                std::string_view password) {
  Result<std::optional<model::User>> found;
  if (usernameOrEmail.find('@') != std::string_view::npos) {
    found = users_->GetByEmail(ctx, usernameOrEmail);
  } else {
    found = users_->GetByUsername(ctx, usernameOrEmail);
    if (found && !*found) found = users_->GetByNickname(ctx, usernameOrEmail);
  }
  if (!found) return Fail("数据库查询错误: " + found.error().Text());
  if (!*found) return Fail("用户不存在，请检查用户名、昵称或邮箱是否正确");
  // Counted per account rather than per spelling: the lookups ignore case, so "Demo" is "demo".
  const std::string key = AuthThrottle::AccountKey((*found)->id);
  if (!attempt.Allow(key)) return Fail(std::string(kTooManyAttempts));
  if (!CheckPasswordHash(password, (*found)->passwordHash)) {
    attempt.Failed(key);
    return Fail("密码错误，请重新输入");
  }
  attempt.Succeeded(key);
  return **std::move(found);
}

Status AuthService::ForgotPassword(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view email,
                                   std::string_view newPassword, std::string_view certifyPassword) {
  auto found = users_->GetByEmail(ctx, email);
  if (!found || !*found) return Fail("user not found");
  const model::User& user = **found;

  // The code must have been issued for this account's own address.
  if (!ValidateCertifyCode(ctx, *users_, attempt, user.email, certifyPassword)) {
    return Fail(std::string(kCertifyCodeRefused));
  }
  auto hash = HashPassword(newPassword);
  if (!hash) return std::unexpected(hash.error());
  return users_->UpdatePassword(ctx, user.id, *hash);
}

Status AuthService::SendCertifyCode(const Context& ctx, AuthThrottle::Attempt& attempt, std::string_view email) {
  // Every request counts against the address as a wrong code would, so asking for codes and
  // guessing them share one budget per address and client.
  const std::string key = AuthThrottle::EmailKey(email);
  if (!attempt.Allow(key)) return Fail(std::string(kTooManyAttempts));
  attempt.Failed(key);

  // No account is looked up: every address is served the same way, in the same time.
  if (!mailer_) {
    logx::Line("Certify code for {} not sent: mail is off (set SMTP_URL or MAIL_DIR)", email);
    return {};
  }
  if (mailsPerAddress_.Take(key, AuthThrottle::Clock::now()) > AuthThrottle::Clock::duration::zero()) {
    logx::Line("Certify code for {} not sent: one was sent less than a minute ago", email);
    return {};
  }
  auto code = NewCertifyCode();
  if (!code) {
    mailsPerAddress_.Reset(key);
    return std::unexpected(code.error().Wrap("failed to issue certify code: "));
  }
  if (auto stored = users_->CreateCertifyCode(ctx, email, CertifyCodeHash(*code)); !stored) {
    mailsPerAddress_.Reset(key);
    return std::unexpected(stored.error());
  }
  mailer_->Send(CertifyCodeMail(email, *code));
  return {};
}

}  // namespace service
