#pragma once

#include <memory>

#include "handler/account_guard.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "service/auth.h"

class AuthHandler {
 public:
  AuthHandler(std::shared_ptr<AuthService> service, std::shared_ptr<const AccountGuard> guard)
      : service_(std::move(service)), guard_(std::move(guard)) {}

  // Offers this handler's operations to the route table by name ("AuthHandler.Operation").
  void Bind(http::HandlerSet& set);

  // --- Accounts ---
  void Register(http::Request& req, http::Response& res);
  void Login(http::Request& req, http::Response& res);
  void ForgotPassword(http::Request& req, http::Response& res);
  void SendCertifyCode(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<AuthService> service_;
  std::shared_ptr<const AccountGuard> guard_;
};

std::unique_ptr<AuthHandler> NewAuthHandler(std::shared_ptr<AuthService> service,
                                            std::shared_ptr<const AccountGuard> guard);
