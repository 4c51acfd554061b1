#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "service/admin.h"

namespace handler {

class AdminHandler final {
 public:
  explicit AdminHandler(std::shared_ptr<service::AdminService> service) : service_(std::move(service)) {}

  void GetPending(http::Request& req, http::Response& res);
  // Both GET (query) and POST (body) of /admin/review/:itemId.
  void ReviewItem(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<service::AdminService> service_;
};

}  // namespace handler
