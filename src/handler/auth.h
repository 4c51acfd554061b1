#pragma once

#include <memory>
#include <string_view>

#include "handler/account_guard.h"
#include "http/request.h"
#include "http/response.h"
#include "service/auth.h"
#include "util/jwt.h"

class AuthHandler {
 public:
  AuthHandler(std::shared_ptr<AuthService> service, std::shared_ptr<const AccountGuard> guard,
              std::shared_ptr<const TokenSigner> tokens)
      : service_(std::move(service)), guard_(std::move(guard)), tokens_(std::move(tokens)) {}

  // --- Accounts ---
  void Register(http::Request& req, http::Response& res);
  void Login(http::Request& req, http::Response& res);
  void ForgotPassword(http::Request& req, http::Response& res);
  void SendCertifyCode(http::Request& req, http::Response& res);

 private:
  // 200 with a new token for the user and the message; 500 when no token can be made.
  void AnswerToken(http::Response& res, const User& user, std::string_view message) const;

  std::shared_ptr<AuthService> service_;
  std::shared_ptr<const AccountGuard> guard_;
  std::shared_ptr<const TokenSigner> tokens_;
};
