#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "service/admin.h"

class AdminHandler {
 public:
  explicit AdminHandler(std::shared_ptr<AdminService> service) : service_(std::move(service)) {}

  // Offers this handler's operations to the route table by name ("AdminHandler.Operation").
  void Bind(http::HandlerSet& set);

  // --- Moderation ---
  void GetPending(http::Request& req, http::Response& res);
  // Both GET (query) and POST (body) of /admin/review/:itemId.
  void ReviewItem(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<AdminService> service_;
};

std::unique_ptr<AdminHandler> NewAdminHandler(std::shared_ptr<AdminService> service);
