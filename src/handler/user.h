/*
 * Declares UserHandler, which serves account changes and a user's dashboard. Each method reads the
 * acting user from the request and calls the shared UserService. The email and password changes
 * also pass through the AccountGuard, which can refuse an attempt.
 */
#pragma once

#include <memory>

#include "handler/account_guard.h"
#include "http/request.h"
#include "http/response.h"
#include "service/user.h"

namespace handler {

class UserHandler final {
 public:
  // Both pointers are shared; the guard is held const, so the handler only reads it.
  UserHandler(std::shared_ptr<service::UserService> service, std::shared_ptr<const AccountGuard> guard)
      : service_(std::move(service)), guard_(std::move(guard)) {}

  // --- Accounts ---
  void Logout(http::Request& req, http::Response& res);
  void GetProfile(http::Request& req, http::Response& res);
  void UpdateProfile(http::Request& req, http::Response& res);
  void UpdateEmail(http::Request& req, http::Response& res);
  void UpdatePassword(http::Request& req, http::Response& res);

  // --- Dashboard ---
  void GetCollection(http::Request& req, http::Response& res);
  void DeleteCollection(http::Request& req, http::Response& res);
  void GetSummit(http::Request& req, http::Response& res);
  void GetStatus(http::Request& req, http::Response& res);
  void UpdateResourceStatus(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<service::UserService> service_;
  // Consulted before and after the service call in the email and password changes.
  std::shared_ptr<const AccountGuard> guard_;
};

}  // namespace handler
