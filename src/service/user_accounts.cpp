#include <string>

#include "service/certify_code.h"
#include "service/user_internal.h"
#include "util/password.h"

namespace {

// The caller's account; a token may outlive the account it names.
Result<User> LoadAccount(UserRepository& repo, const Context& ctx, int64_t userID) {
  auto found = repo.GetByID(ctx, userID);
  if (!found) return std::unexpected(found.error());
  if (!*found) return Fail(ErrorKind::NotFound, std::string(UserService::kUserNotFound));
  return **std::move(found);
}

// bcrypt with cost 10, as for registration.
Result<std::string> hashPassword(std::string_view password) { return HashPassword(password); }

}  // namespace

Result<User> userService::GetProfile(const Context& ctx, int64_t userID) {
  return LoadAccount(*userRepo_, ctx, userID);
}

Result<User> userService::UpdateProfile(const Context& ctx, int64_t userID, const ProfileChanges& changes) {
  auto user = LoadAccount(*userRepo_, ctx, userID);
  if (!user) return user;

  if (!changes.Nickname.empty()) user->Nickname = changes.Nickname;
  user->Avatar = changes.Avatar;
  if (!changes.Description.empty()) user->Description = changes.Description;
  if (!changes.FacePhoto.empty()) user->FacePhoto = changes.FacePhoto;

  if (auto updated = userRepo_->Update(ctx, *user); !updated) return std::unexpected(updated.error());
  return user;
}

Result<User> userService::UpdateEmail(const Context& ctx, AuthThrottle::Attempt& attempt, int64_t userID,
                                      std::string_view name, std::string_view password, std::string_view newEmail,
                                      std::string_view code) {
  auto user = LoadAccount(*userRepo_, ctx, userID);
  if (!user) return user;
  if (name != user->Username) return Fail("invalid username");

  // GetByID does not read the hash; the account is read again by its user name for it.
  auto withHash = userRepo_->GetByUsername(ctx, user->Username);
  if (!withHash) return std::unexpected(withHash.error());
  // The same secret as a login's, so wrong guesses here share the login's limit.
  const std::string key = AuthThrottle::AccountKey(user->ID);
  if (!attempt.Allow(key)) return Fail(std::string(kTooManyAttempts));
  if (!*withHash || (*withHash)->ID != user->ID || !CheckPasswordHash(password, (*withHash)->Password)) {
    attempt.Failed(key);
    return Fail("invalid password");
  }
  attempt.Succeeded(key);

  if (!validateCertifyCode(ctx, *userRepo_, attempt, newEmail, code)) return Fail(std::string(kCertifyCodeRefused));

  // A failed lookup counts as no match; the unique key on the address still guards the update.
  if (auto taken = userRepo_->GetByEmail(ctx, newEmail); taken && *taken) return Fail("email already exists");

  if (auto updated = userRepo_->UpdateEmail(ctx, userID, newEmail); !updated) {
    return std::unexpected(updated.error());
  }
  user->Email = std::string(newEmail);
  return user;
}

Result<User> userService::UpdatePassword(const Context& ctx, AuthThrottle::Attempt& attempt, int64_t userID,
                                         std::string_view name, std::string_view email,
                                         std::string_view newPassword, std::string_view code) {
  auto user = LoadAccount(*userRepo_, ctx, userID);
  if (!user) return user;
  if (name != user->Username || email != user->Email) return Fail("invalid username or email");

  if (!validateCertifyCode(ctx, *userRepo_, attempt, user->Email, code)) {
    return Fail(std::string(kCertifyCodeRefused));
  }

  auto hash = hashPassword(newPassword);
  if (!hash) return std::unexpected(hash.error());
  if (auto updated = userRepo_->UpdatePassword(ctx, userID, *hash); !updated) {
    return std::unexpected(updated.error());
  }
  return user;
}
