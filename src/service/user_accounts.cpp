/*
 * Reads and changes the caller's own account. Each method starts from LoadAccount, which turns an
 * absent account into a NotFound failure. A profile update merges the changes into the loaded
 * record and writes it back whole. The e-mail and password changes first match the caller's name,
 * then check a password or a certify code, counted through the throttle attempt.
 */
#include "service/user.h"

#include <string>

#include "service/certify_code.h"
#include "util/password.h"

namespace service {

namespace {

// The caller's account; a token may outlive the account it names.
Result<model::User> LoadAccount(repository::UserRepository& users, const Context& ctx, int64_t userId) {
  auto found = users.GetById(ctx, userId);
  if (!found) return std::unexpected(found.error());
  // A read that succeeded but found no row is the NotFound case; a failed read keeps the
  // repository's error above.
  if (!*found) return Fail(ErrorKind::NotFound, std::string(UserService::kUserNotFound));
  return **std::move(found);
}

}  // namespace

Result<model::User> UserService::GetProfile(const Context& ctx, int64_t userId) {
  return LoadAccount(*users_, ctx, userId);
}

Result<model::User> UserService::UpdateProfile(const Context& ctx, int64_t userId, const ProfileChanges& changes) {
  auto user = LoadAccount(*users_, ctx, userId);
  if (!user) return user;

  if (!changes.nickname.empty()) user->nickname = changes.nickname;
  // Unlike the other fields, an empty avatar clears the stored one.
  user->avatar = changes.avatar;
  if (!changes.description.empty()) user->description = changes.description;
  if (!changes.facePhoto.empty()) user->facePhoto = changes.facePhoto;

  if (auto updated = users_->Update(ctx, *user); !updated) return std::unexpected(updated.error());
  return user;
}

Result<model::User> UserService::UpdateEmail(const Context& ctx, AuthThrottle::Attempt& attempt, int64_t userId,
                                      std::string_view name, std::string_view password, std::string_view newEmail,
                                      std::string_view code) {
  auto user = LoadAccount(*users_, ctx, userId);
  if (!user) return user;
  // The name must equal the stored username exactly before any password work is done.
  if (name != user->username) return Fail("invalid username");

  // GetById does not read the hash; the account is read again by its user name for it.
  auto withHash = users_->GetByUsername(ctx, user->username);
  if (!withHash) return std::unexpected(withHash.error());
  // The same secret as a login's, so wrong guesses here share the login's limit.
  const std::string key = AuthThrottle::AccountKey(user->id);
  // Checked before the password is compared, so a caller over the limit learns nothing about the
  // password.
  if (!attempt.Allow(key)) return Fail(std::string(kTooManyAttempts));
  // A missing row, or one with another id, counts as a wrong password too, and each is recorded
  // against the same key.
  if (!*withHash || (*withHash)->id != user->id || !CheckPasswordHash(password, (*withHash)->passwordHash)) {
    attempt.Failed(key);
    return Fail("invalid password");
  }
  attempt.Succeeded(key);

  // The code must have been issued for the new address, not the current one.
  if (!ValidateCertifyCode(ctx, *users_, attempt, newEmail, code)) return Fail(std::string(kCertifyCodeRefused));

  // A failed lookup counts as no match; the unique key on the address still guards the update.
  if (auto taken = users_->GetByEmail(ctx, newEmail); taken && *taken) return Fail("email already exists");

  if (auto updated = users_->UpdateEmail(ctx, userId, newEmail); !updated) {
    return std::unexpected(updated.error());
  }
  // Only the returned copy changes here; the stored row was written by UpdateEmail above.
  user->email = std::string(newEmail);
  return user;
}

Result<model::User> UserService::UpdatePassword(const Context& ctx, AuthThrottle::Attempt& attempt, int64_t userId,
                                         std::string_view name, std::string_view email,
                                         std::string_view newPassword, std::string_view code) {
  auto user = LoadAccount(*users_, ctx, userId);
  if (!user) return user;
  if (name != user->username || email != user->email) return Fail("invalid username or email");

  // Here the code must have been issued for the account's current address, which was already
  // matched against email.
  if (!ValidateCertifyCode(ctx, *users_, attempt, user->email, code)) {
    return Fail(std::string(kCertifyCodeRefused));
  }

  auto hash = HashPassword(newPassword);
  if (!hash) return std::unexpected(hash.error());
  if (auto updated = users_->UpdatePassword(ctx, userId, *hash); !updated) {
    return std::unexpected(updated.error());
  }
  return user;
}

}  // namespace service
