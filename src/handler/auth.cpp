/*
 * Creates the account handler and registers its four routes, register, login, forgot-password and
 * certify-code, by name, each bound to this instance's member function.
 */
#include "handler/auth.h"

#include "http/response_helpers.h"

std::unique_ptr<AuthHandler> NewAuthHandler(std::shared_ptr<AuthService> service,
                                            std::shared_ptr<const AccountGuard> guard) {
  return std::make_unique<AuthHandler>(std::move(service), std::move(guard));
}

void AuthHandler::Bind([[maybe_unused]] http::HandlerSet& set) {
  // --- Accounts ---
  set.Add("AuthHandler.Register", this, &AuthHandler::Register);
  set.Add("AuthHandler.Login", this, &AuthHandler::Login);
  set.Add("AuthHandler.ForgotPassword", this, &AuthHandler::ForgotPassword);
  set.Add("AuthHandler.SendCertifyCode", this, &AuthHandler::SendCertifyCode);
}
