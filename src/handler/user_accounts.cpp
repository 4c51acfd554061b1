/*
 * Handles logout, profile reads and changes, and email and password changes for the user in the
 * request. Profile changes are bound, have their image links checked and are passed as
 * ProfileChanges. The email and password changes open an AccountGuard attempt first. They check it
 * again after the service call, because the service can refuse the attempt while it runs.
 * Successful changes answer a message together with the account in the form of to_json.
 */
#include "handler/user.h"

#include "http/binder.h"
#include "http/response_helpers.h"
#include "model/account_requests.h"
#include "model/safe_link.h"
#include "handler/user_json.h"

namespace handler {

namespace {

// An account that has gone since its token was issued is 404 (NotFound); anything else the
// service reports, an address taken by a racing request included, is 500 with its text.
constexpr http::FailureRules kAccountChange{{ErrorKind::Conflict, 500}};
// The profile of a missing account, or a failed lookup, is the same fixed 404.
constexpr http::FailureRules kProfile = http::FailureRules::Every(404, "User not found");

// All three change routes share these rules, so a Conflict from any of them becomes 500.
void AnswerFailure(http::Response& res, const Error& error) { http::Failure(res, error, kAccountChange); }

// The user goes through model::to_json, so the password hash is not part of the body.
void AnswerUser(http::Response& res, std::string_view message, const model::User& user) {
  http::Json body = http::Json::object();
  body["message"] = message;
  body["user"] = user;
  http::Success(res, body);
}

}  // namespace

void UserHandler::Logout([[maybe_unused]] http::Request& req, http::Response& res) {
  // Tokens are not stored: the client logs out by discarding its token.
  http::Success(res, http::Json{{"message", "Logout successful"}});
}

void UserHandler::GetProfile(http::Request& req, http::Response& res) {
  auto user = service_->GetProfile(req.Ctx(), req.UserID());
  // With kProfile, every failure, whatever its kind, becomes the same 404.
  if (!user) return http::Failure(res, user.error(), kProfile);
  http::Success(res, http::Json(*user));
}

void UserHandler::UpdateProfile(http::Request& req, http::Response& res) {
  auto in = http::Bind(req, model::UpdateProfileRequest);
  if (!in) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  // Both image fields are checked as image links before anything is changed.
  if (!model::IsSafeLink(in->Text("avatar"), model::LinkUse::Image) ||
      !model::IsSafeLink(in->Text("face_photo"), model::LinkUse::Image)) {
    return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  }
  // Each field is taken as sent; a key the client left out reads as an empty string.
  service::UserService::ProfileChanges changes{
      .nickname = in->Text("nickname"),
      .avatar = in->Text("avatar"),
      .description = in->Text("description"),
      .facePhoto = in->Text("face_photo"),
  };
  auto user = service_->UpdateProfile(req.Ctx(), req.UserID(), changes);
  if (!user) return AnswerFailure(res, user.error());
  AnswerUser(res, "Profile updated successfully", *user);
}

void UserHandler::UpdateEmail(http::Request& req, http::Response& res) {
  // The guard runs before the body is parsed, so a refused caller gets no further than this check.
  auto attempt = guard_->Begin(req);
  if (attempt.Refused()) return AnswerTooManyAttempts(res, attempt);
  auto in = http::Bind(req, model::UpdateEmailRequest);
  if (!in) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  // The attempt goes into the service, which can mark it refused, for example on a wrong code or
  // password.
  auto user = service_->UpdateEmail(req.Ctx(), attempt, req.UserID(), in->Text("name"), in->Text("password"),
                                    in->Text("new_email"), in->Text("code"));
  // Checked before the service result, so a refusal is reported even when the service also failed.
  if (attempt.Refused()) return AnswerTooManyAttempts(res, attempt);
  if (!user) return AnswerFailure(res, user.error());
  AnswerUser(res, "Email updated successfully", *user);
}

void UserHandler::UpdatePassword(http::Request& req, http::Response& res) {
  auto attempt = guard_->Begin(req);
  if (attempt.Refused()) return AnswerTooManyAttempts(res, attempt);
  auto in = http::Bind(req, model::UpdatePasswordRequest);
  if (!in) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  // The new password is read under the key "new_passward", the same key used in
  // UpdatePasswordRequest.
  auto user = service_->UpdatePassword(req.Ctx(), attempt, req.UserID(), in->Text("name"), in->Text("email"),
                                       in->Text("new_passward"), in->Text("code"));
  if (attempt.Refused()) return AnswerTooManyAttempts(res, attempt);
  if (!user) return AnswerFailure(res, user.error());
  AnswerUser(res, "Password updated successfully", *user);
}

}  // namespace handler
