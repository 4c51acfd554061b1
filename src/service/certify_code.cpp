/*
 * Checks certify codes against the ones stored for an address, under a per-address throttle, and
 * builds the two-language mail that carries a new code. ValidateCertifyCode asks the throttle
 * first, then has the repository spend a matching code by its hash, and reports the outcome back
 * to the same attempt. A wrong value is also counted in the repository. CertifyCodeMail puts the
 * code and its lifetime into a plain-text body and an HTML body.
 */
#include "service/certify_code.h"

#include <fmt/format.h>

#include "util/certify_code.h"
#include "util/log.h"

namespace service {

// The throttle key comes from the address alone, so every check for one address shares the same
// attempt budget whatever value is tried.
bool ValidateCertifyCode(const Context& ctx, repository::UserRepository& users, AuthThrottle::Attempt& attempt,
                         std::string_view email, std::string_view value) {
  const std::string key = AuthThrottle::EmailKey(email);
  // A refused attempt returns before the repository is touched, so no code is spent and no failure
  // is counted.
  if (!attempt.Allow(key)) return false;
  // Only the hash of the value reaches the repository, so the plain code is never compared or
  // stored here.
  auto used = users.UseCertifyCode(ctx, email, CertifyCodeHash(value));
  // A repository error counts as a refusal but is reported to the attempt neither as a success nor
  // as a failure.
  if (!used) {
    logx::Line("Certify code check error: {}", used.error().Text());
    return false;
  }
  if (*used) {
    attempt.Succeeded(key);
    return true;
  }
  // The failure is recorded on the throttle before the repository count. An error from that count
  // is only logged, and the answer stays false.
  attempt.Failed(key);
  if (auto counted = users.CountCertifyCodeFailure(ctx, email); !counted) {
    logx::Line("Certify code check error: {}", counted.error().Text());
  }
  return false;
}

mail::Message CertifyCodeMail(std::string_view to, std::string_view code) {
  // The code comes from a fixed alphabet, so it needs no escaping in HTML.
  const auto minutes = kCertifyCodeLifetime.count();
  mail::Message message;
  message.to = std::string(to);
  message.subject = "您的验证码 / Your verification code";
  // The placeholders are indexed, so {0} and {1} each fill twice: once in the Chinese half and
  // once in the English half.
  message.text = fmt::format(
      "您好！\n"
      "\n"
      "您的验证码是：{0}\n"
      "\n"
      "验证码在 {1} 分钟内有效，只能使用一次。\n"
      "如果您没有申请验证码，请忽略这封邮件。\n"
      "\n"
      "--\n"
      "\n"
      "Hello,\n"
      "\n"
      "Your verification code is: {0}\n"
      "\n"
      "It is valid for {1} minutes and can be used once.\n"
      "If you did not ask for a code, please ignore this e-mail.\n",
      code, minutes);
  // The HTML body carries the same two halves as the text body, with the code shown larger and
  // letter-spaced.
  message.html = fmt::format(
      "<!DOCTYPE html>\n"
      "<html lang=\"zh\"><head><meta charset=\"utf-8\"><title>您的验证码 / Your verification code</title></head>\n"
      "<body>\n"
      "<p>您好！</p>\n"
      "<p>您的验证码是：<strong style=\"font-size:1.4em;letter-spacing:0.1em\">{0}</strong></p>\n"
      "<p>验证码在 {1} 分钟内有效，只能使用一次。<br>如果您没有申请验证码，请忽略这封邮件。</p>\n"
      "<hr>\n"
      "<p lang=\"en\">Hello,</p>\n"
      "<p lang=\"en\">Your verification code is: <strong style=\"font-size:1.4em;letter-spacing:0.1em\">{0}</strong></p>\n"
      "<p lang=\"en\">It is valid for {1} minutes and can be used once.<br>"
      "If you did not ask for a code, please ignore this e-mail.</p>\n"
      "</body>\n"
      "</html>\n",
      code, minutes);
  return message;
}

}  // namespace service
