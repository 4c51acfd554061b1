#pragma once

#include <memory>

#include "http/jwt.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"

namespace middleware {

// Both answer and return false when the request must stop here.
// 401 "Authorization header required" / "Invalid token"; on success the token's identity is
// stored in the request.
bool AuthMiddleware(const TokenSigner& tokens, http::Request& req, http::Response& res);
// 403 "Admin access required" unless the stored role is exactly "admin".
bool AdminMiddleware(http::Request& req, http::Response& res);

// The pipeline's access step: a public route admits anyone, a token route a valid token, an
// admin route a valid token with the admin role.
class AccessCheck final {
 public:
  explicit AccessCheck(std::shared_ptr<const TokenSigner> tokens) : tokens_(std::move(tokens)) {}

  bool operator()(http::Access access, http::Request& req, http::Response& res) const;

 private:
  std::shared_ptr<const TokenSigner> tokens_;
};

}  // namespace middleware
