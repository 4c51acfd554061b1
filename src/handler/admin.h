#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "service/admin.h"

class AdminHandler {
 public:
  explicit AdminHandler(std::shared_ptr<AdminService> service) : service_(std::move(service)) {}

  // --- Moderation ---
  void GetPending(http::Request& req, http::Response& res);
  // Both GET (query) and POST (body) of /admin/review/:itemId.
  void ReviewItem(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<AdminService> service_;
};
