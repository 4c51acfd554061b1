#include "service/certify_code.h"

#include "util/certify_code.h"
#include "util/log.h"

bool validateCertifyCode(const Context& ctx, UserRepository& repo, std::string_view email, std::string_view value) {
  auto used = repo.UseCertifyCode(ctx, email, CertifyCodeHash(value));
  if (!used) {
    logx::Printf("Certify code check error: {}", used.error().Text());
    return false;
  }
  if (*used) return true;
  if (auto counted = repo.CountCertifyCodeFailure(ctx, email); !counted) {
    logx::Printf("Certify code check error: {}", counted.error().Text());
  }
  return false;
}
