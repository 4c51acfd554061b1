/*
 * Implements the account routes. Each route first takes an attempt from the guard and answers 429
 * if it is refused; it then binds its body, calls the service and maps failures through a fixed
 * rule. Login, password reset and certify code pass the attempt into the service, which can mark
 * it refused during the call. For that reason those routes check the attempt again afterwards.
 */
#include "handler/auth.h"

#include "http/binder.h"
#include "http/response_helpers.h"
#include "model/account_requests.h"
#include "service/certify_code.h"
#include "util/log.h"
#include "util/mail_message.h"

namespace handler {

namespace {

// Registration and password reset answer every failure 400 with its text, a failed login 401.
constexpr http::FailureRules kRefusedRequest = http::FailureRules::Every(400);
constexpr http::FailureRules kRefusedLogin = http::FailureRules::Every(401);

}  // namespace

void AuthHandler::AnswerToken(http::Response& res, const model::User& user, std::string_view message) const {
  // The token is built from the user's id, name and role, and is returned under the literal key
  // "JWT token".
  auto token = tokens_->Generate(user.id, user.username, user.role);
  if (!token) return http::Failure(res, Error("Failed to generate token"));
  http::Json body = http::Json::object();
  body["JWT token"] = *token;
  body["message"] = message;
  http::Success(res, body);
}

void AuthHandler::Register(http::Request& req, http::Response& res) {
  auto attempt = guard_->Begin(req);
  if (attempt.Refused()) return AnswerTooManyAttempts(res, attempt);
  auto in = http::Bind(req, model::RegisterRequest);
  // A body that fails to bind is answered as invalid input before the service sees it; each route
  // here uses that same text.
  if (!in) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto user = service_->Register(req.Ctx(), in->Text("username"), in->Text("email"), in->Text("password"));
  if (!user) return http::Failure(res, user.error(), kRefusedRequest);
  AnswerToken(res, *user, "Registration successful");
}

void AuthHandler::Login(http::Request& req, http::Response& res) {
  auto attempt = guard_->Begin(req);
  if (attempt.Refused()) return AnswerTooManyAttempts(res, attempt);
  auto in = http::Bind(req, model::LoginRequest);
  if (!in) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  std::string identifier = in->Text("username_or_email");
  logx::Line("Login attempt: username_or_email={}", identifier);
  auto user = service_->Login(req.Ctx(), attempt, identifier, in->Text("password"));
  if (!user) {
    logx::Line("Login error: {}", user.error().Text());
    // A refusal recorded by the service during the login outranks the login error and answers 429
    // instead of 401.
    if (attempt.Refused()) return AnswerTooManyAttempts(res, attempt);
    return http::Failure(res, user.error(), kRefusedLogin);
  }
  AnswerToken(res, *user, "1");
}

void AuthHandler::ForgotPassword(http::Request& req, http::Response& res) {
  auto attempt = guard_->Begin(req);
  if (attempt.Refused()) return AnswerTooManyAttempts(res, attempt);
  auto in = http::Bind(req, model::ForgotPasswordRequest);
  if (!in) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto done = service_->ForgotPassword(req.Ctx(), attempt, in->Text("email"), in->Text("new_password"),
                                       in->Text("certify_password"));
  // The refusal is checked before the result, so a refused attempt answers 429 even when the
  // service also returned an error.
  if (attempt.Refused()) return AnswerTooManyAttempts(res, attempt);
  if (!done) return http::Failure(res, done.error(), kRefusedRequest);
  http::Success(res, http::Json{{"message", "Password reset successful"}});
}

void AuthHandler::SendCertifyCode(http::Request& req, http::Response& res) {
  auto attempt = guard_->Begin(req);
  if (attempt.Refused()) return AnswerTooManyAttempts(res, attempt);
  auto in = http::Bind(req, model::CertifyCodeRequest);
  // The address goes onto an SMTP envelope and into a header: plain ASCII only, nothing that
  // could start another line.
  if (!in || !mail::IsMailAddress(in->Text("email"))) {
    return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  }
  auto sent = service_->SendCertifyCode(req.Ctx(), attempt, in->Text("email"));
  // As in the password reset, a refusal marked during sending wins over both success and failure.
  if (attempt.Refused()) return AnswerTooManyAttempts(res, attempt);
  if (!sent) return http::Failure(res, sent.error(), http::kStatementFailures);
  http::Json body = http::Record();
  body["message"] = service::kCertifyCodeOnItsWay;
  body["data"] = nullptr;
  http::Success(res, body);
}

}  // namespace handler
