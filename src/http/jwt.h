#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.h"

// The payload of a bearer token. The registered claims are optional: issued tokens carry only
// "exp" and "iat", but a token may hold any of them and each one present is checked.
struct Claims {
  int64_t UserID = 0;
  std::string Username;
  std::string Role;

  std::optional<std::string> Issuer;          // "iss"
  std::optional<std::string> Subject;         // "sub"
  std::vector<std::string> Audience;          // "aud": one text or a list of texts
  std::optional<double> ExpiresAt;            // "exp", seconds since 1970 UTC
  std::optional<double> NotBefore;            // "nbf"
  std::optional<double> IssuedAt;             // "iat"
  std::optional<std::string> ID;              // "jti"

  // The time checks, with no leeway: now strictly before "exp", "iat" and "nbf" not later than
  // now, each only when present.
  Status Valid() const;
};

// Issues and checks bearer tokens under one HMAC key, the one the configuration names. An empty
// key issues and accepts nothing: a token signed with it would be forgeable by anyone.
class TokenSigner final {
 public:
  explicit TokenSigner(std::string key) : key_(std::move(key)) {}

  // HS256 token for 24 hours, payload members user_id, username, role, exp, iat in that order.
  Result<std::string> Generate(int64_t userID, const std::string& username, const std::string& role) const;

  // Accepts HS256, HS384 and HS512 under the key, nothing else; the error text is for logs only.
  Result<Claims> Validate(const std::string& tokenString) const;

 private:
  std::string key_;
};
