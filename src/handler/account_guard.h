#pragma once

#include <memory>

#include "http/client_address.h"
#include "http/request.h"
#include "http/response.h"
#include "service/auth_throttle.h"

namespace handler {

// The guessing limits as the account routes apply them: each request is one attempt of its
// client, whose address is read through the trusted proxies.
class AccountGuard final {
 public:
  AccountGuard(std::shared_ptr<service::AuthThrottle> throttle, http::TrustedProxies proxies)
      : throttle_(std::move(throttle)), proxies_(std::move(proxies)) {}

  service::AuthThrottle::Attempt Begin(const http::Request& req) const {
    return throttle_->Begin(http::ClientAddress(req, proxies_));
  }

 private:
  std::shared_ptr<service::AuthThrottle> throttle_;
  http::TrustedProxies proxies_;
};

// 429 with Retry-After in seconds and {"message": "too many attempts, try again later", "data": null}.
void AnswerTooManyAttempts(http::Response& res, const service::AuthThrottle::Attempt& attempt);

}  // namespace handler
