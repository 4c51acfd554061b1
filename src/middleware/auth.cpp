/*
 * Turns a route's access level into request checks: AccessCheck runs the token check for every
 * non-public route and the role check only for admin routes. Each check writes its own error
 * answer before returning false.
 */
#include "middleware/auth.h"

#include <string>
#include <string_view>

#include "http/response_helpers.h"

namespace middleware {

bool AuthMiddleware(const TokenSigner& tokens, http::Request& req, http::Response& res) {
  std::string_view header = req.Header("Authorization");
  if (header.empty()) {
    http::Error(res, 401, "Authorization header required");
    return false;
  }
  // Only the exact "Bearer " prefix is removed; anything else is taken as the bare token.
  constexpr std::string_view kBearer = "Bearer ";
  if (header.starts_with(kBearer)) header.remove_prefix(kBearer.size());

  auto claims = tokens.Validate(std::string(header));
  if (!claims) {
    http::Error(res, 401, "Invalid token");
    return false;
  }
  req.SetIdentity(claims->UserID, claims->Username, claims->Role);
  return true;
}

bool AdminMiddleware(http::Request& req, http::Response& res) {
  // Case-sensitive: a role of "Admin" is refused with 403.
  if (req.Role() == "admin") return true;
  http::Error(res, 403, "Admin access required");
  return false;
}

bool AccessCheck::operator()(http::Access access, http::Request& req, http::Response& res) const {
  if (access == http::Access::Public) return true;
  if (!AuthMiddleware(*tokens_, req, res)) return false;
  // The token check runs first, so an admin route with a bad token gets 401, never 403.
  return access != http::Access::Admin || AdminMiddleware(req, res);
}

}  // namespace middleware
