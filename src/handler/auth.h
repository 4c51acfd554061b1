/*
 * Declares the handler for the account routes. All of its routes share one service, one guard that
 * counts attempts per client address, and one signer that turns a user into a token.
 */
#pragma once

#include <memory>
#include <string_view>

#include "handler/account_guard.h"
#include "http/jwt.h"
#include "http/request.h"
#include "http/response.h"
#include "model/user.h"
#include "service/auth.h"

namespace handler {

class AuthHandler final {
 public:
  AuthHandler(std::shared_ptr<service::AuthService> service, std::shared_ptr<const AccountGuard> guard,
              std::shared_ptr<const TokenSigner> tokens)
      : service_(std::move(service)), guard_(std::move(guard)), tokens_(std::move(tokens)) {}

  void Register(http::Request& req, http::Response& res);
  void Login(http::Request& req, http::Response& res);
  void ForgotPassword(http::Request& req, http::Response& res);
  void SendCertifyCode(http::Request& req, http::Response& res);

 private:
  // 200 with a new token for the user and the message; 500 when no token can be made.
  void AnswerToken(http::Response& res, const model::User& user, std::string_view message) const;

  std::shared_ptr<service::AuthService> service_;
  // Counts each request as one attempt of its client before any other work is done.
  std::shared_ptr<const AccountGuard> guard_;
  // Signs the token that AnswerToken returns after a successful registration or login.
  std::shared_ptr<const TokenSigner> tokens_;
};

}  // namespace handler
