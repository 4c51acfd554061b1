#include "repository/user_repository.h"

namespace repository {

namespace {

// Expiry and use are judged by the database clock alone, so the operator tool and the server
// agree whatever their own clocks say. The 15 minutes are kCertifyCodeLifetime.
constexpr std::string_view kInsertCertifyCode =
    "INSERT INTO certify_codes (email, code_hash, expires_at, failed_attempts, created_at) "
    "VALUES (?, ?, DATE_ADD(NOW(), INTERVAL 15 MINUTE), 0, NOW())";

// One statement both checks and spends the code, so two requests racing with the same code
// cannot both succeed.
constexpr std::string_view kUseCertifyCode =
    "UPDATE certify_codes SET used_at = NOW() "
    "WHERE email = ? AND code_hash = ? AND used_at IS NULL AND expires_at > NOW() AND failed_attempts < 5 "
    "ORDER BY id LIMIT 1";

constexpr std::string_view kCountCertifyCodeFailure =
    "UPDATE certify_codes SET failed_attempts = failed_attempts + 1 "
    "WHERE email = ? AND used_at IS NULL AND expires_at > NOW()";

}  // namespace

Status UserRepository::CreateCertifyCode(const Context& ctx, std::string_view email, std::string_view codeHash) {
  auto result = db_->Exec(ctx, kInsertCertifyCode, email, codeHash);
  if (!result) return std::unexpected(result.error().Wrap("failed to store certify code: "));
  return {};
}

Result<bool> UserRepository::UseCertifyCode(const Context& ctx, std::string_view email, std::string_view codeHash) {
  auto result = db_->Exec(ctx, kUseCertifyCode, email, codeHash);
  if (!result) return std::unexpected(result.error().Wrap("failed to check certify code: "));
  return result->affectedRows == 1;
}

Status UserRepository::CountCertifyCodeFailure(const Context& ctx, std::string_view email) {
  auto result = db_->Exec(ctx, kCountCertifyCodeFailure, email);
  if (!result) return std::unexpected(result.error().Wrap("failed to count certify code failure: "));
  return {};
}

}  // namespace repository
