#include "service/certify_code.h"

#include "util/certify_code.h"
#include "util/log.h"

bool validateCertifyCode(const Context& ctx, UserRepository& repo, AuthThrottle::Attempt& attempt,
                         std::string_view email, std::string_view value) {
  const std::string key = AuthThrottle::EmailKey(email);
  if (!attempt.Allow(key)) return false;
  auto used = repo.UseCertifyCode(ctx, email, CertifyCodeHash(value));
  if (!used) {
    logx::Printf("Certify code check error: {}", used.error().Text());
    return false;
  }
  if (*used) {
    attempt.Succeeded(key);
    return true;
  }
  attempt.Failed(key);
  if (auto counted = repo.CountCertifyCodeFailure(ctx, email); !counted) {
    logx::Printf("Certify code check error: {}", counted.error().Text());
  }
  return false;
}
