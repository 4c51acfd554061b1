/*
 * Issues and checks HMAC-signed bearer tokens of the form header.payload.signature. Generate
 * builds a fixed HS256 header and a payload from the user's fields, base64url-encodes each, and
 * signs their dotted join with the signer's key. Validate splits the token and decodes the header
 * to pick the digest. It then decodes the claims with strict per-member types and checks their
 * times with Claims::Valid. Only after that does it recompute the signature and compare it in
 * constant time. The helpers in the anonymous namespace keep no state; the key is passed to them
 * on each call.
 */
#include "http/jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "http/json.h"

namespace {

// Added to the issue time to give "exp": 86400 seconds, so a token issued at 1000 expires at
// 87400.
constexpr int64_t kTokenLifetimeSeconds = 24 * 60 * 60;

std::string Base64UrlEncode(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 padded characters per 3-byte group plus a terminating NUL, hence the
  // +1: 5 bytes need 4*((5+2)/3)+1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // n counts the characters without the NUL, so resizing to n drops the terminator.
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // The alphabet is swapped only after the padding is gone, giving the URL-safe spelling that
  // Base64UrlDecode re-creates for its comparison.
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

// Unpadded URL-safe base64 only; padding, the standard alphabet and non-zero trailing bits are
// refused, so every token has exactly one spelling.
std::optional<std::string> Base64UrlDecode(std::string_view text) {
  // No byte count encodes to a length of 1 mod 4: 1 byte gives 2 characters, 2 give 3, and 3 give
  // 4.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string standard(text);
  for (char& c : standard) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  // Restores standard length for EVP_DecodeBlock: 6 characters get (4-2)%4 = 2 '=' signs.
  size_t pad = (4 - standard.size() % 4) % 4;
  standard.append(pad, '=');
  std::string out(standard.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(standard.data()), static_cast<int>(standard.size()));
  // EVP_DecodeBlock counts 3 bytes for every 4 characters, including the positions that padding
  // stands for, so the padding is subtracted: 2 characters plus "==" decode to 3, leaving 1 real
  // byte.
  if (n < 0 || static_cast<size_t>(n) < pad) return std::nullopt;
  out.resize(static_cast<size_t>(n) - pad);
  // Encodings that differ only in their unused low bits decode to the same bytes, and only the
  // canonical one re-encodes to itself.
  if (Base64UrlEncode(out) != text) return std::nullopt;
  return out;
}

// The HMAC family is all that a shared secret can verify; every other name, "none" included,
// gets nothing.
const EVP_MD* DigestFor(std::string_view alg) {
  if (alg == "HS256") return EVP_sha256();
  if (alg == "HS384") return EVP_sha384();
  if (alg == "HS512") return EVP_sha512();
  return nullptr;
}

// Returns the raw MAC, whose length is the digest size: 32, 48 or 64 bytes for the three accepted
// digests. Returns nothing when HMAC reports failure.
std::optional<std::string> Sign(std::string_view key, const EVP_MD* md, std::string_view input) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
           input.size(), mac, &len) == nullptr) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(mac), len);
}

std::optional<http::Json> ParseObject(std::string_view text) {
  // The third argument turns exceptions off, so malformed text comes back as a discarded value
  // instead of throwing.
  auto value = http::Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A member that is present must have its type; a wrong type fails the whole token.
Status ReadText(const http::Json& payload, const char* key, std::optional<std::string>& out) {
  auto it = payload.find(key);
  // An absent member succeeds and leaves `out` as it was.
  if (it == payload.end()) return {};
  if (!it->is_string()) return Fail(std::string("claim ") + key + " is not a string");
  out = it->get<std::string>();
  return {};
}

Status ReadDate(const http::Json& payload, const char* key, std::optional<double>& out) {
  auto it = payload.find(key);
  if (it == payload.end()) return {};
  if (!it->is_number()) return Fail(std::string("claim ") + key + " is not a number");
  // is_number also admits integers, so an "exp" of 1700 is read as 1700.0.
  out = it->get<double>();
  return {};
}

Result<Claims> DecodeClaims(const http::Json& payload) {
  Claims claims;
  auto id = payload.find("user_id");
  // user_id is required and must be a JSON integer; 1.0 and "1" are both refused.
  if (id == payload.end() || !id->is_number_integer()) return Fail("claim user_id is not an integer");
  // An unsigned value above INT64_MAX, such as 2^63, cannot be held by get<int64_t>, so it is
  // refused first.
  if (id->is_number_unsigned() && id->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return Fail("claim user_id is out of range");
  }
  claims.UserID = id->get<int64_t>();

  std::optional<std::string> text;
  if (auto s = ReadText(payload, "username", text); !s) return std::unexpected(s.error());
  claims.Username = text.value_or("");
  // ReadText writes only when the member is present, so without this reset a missing role would
  // take the username's value.
  text.reset();
  if (auto s = ReadText(payload, "role", text); !s) return std::unexpected(s.error());
  claims.Role = text.value_or("");

  // These pointers into `claims` stay valid because `claims` is not moved until the return.
  const std::pair<const char*, std::optional<std::string>*> texts[] = {
      {"iss", &claims.Issuer}, {"sub", &claims.Subject}, {"jti", &claims.ID}};
  for (const auto& [key, field] : texts) {
    if (auto s = ReadText(payload, key, *field); !s) return std::unexpected(s.error());
  }
  const std::pair<const char*, std::optional<double>*> dates[] = {
      {"exp", &claims.ExpiresAt}, {"nbf", &claims.NotBefore}, {"iat", &claims.IssuedAt}};
  for (const auto& [key, field] : dates) {
    if (auto s = ReadDate(payload, key, *field); !s) return std::unexpected(s.error());
  }

  // A single string becomes a one-element list. An empty array leaves Audience empty. Any other
  // type, null included, fails the token.
  if (auto aud = payload.find("aud"); aud != payload.end()) {
    if (aud->is_string()) {
      claims.Audience.push_back(aud->get<std::string>());
    } else if (aud->is_array()) {
      for (const auto& item : *aud) {
        if (!item.is_string()) return Fail("claim aud is not a list of strings");
        claims.Audience.push_back(item.get<std::string>());
      }
    } else {
      return Fail("claim aud is not a string");
    }
  }
  return claims;
}

long double NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Kept as long double so the nanoseconds are not lost when compared against claim times held as
  // doubles.
  return static_cast<long double>(ts.tv_sec) + static_cast<long double>(ts.tv_nsec) / 1e9L;
}

}  // namespace

Status Claims::Valid() const {
  long double now = NowSeconds();
  // With no leeway, a token checked exactly at its "exp" second is already expired.
  if (ExpiresAt && !(now < static_cast<long double>(*ExpiresAt))) return Fail("token is expired");
  // An "iat" or "nbf" equal to now passes.
  if (IssuedAt && static_cast<long double>(*IssuedAt) > now) return Fail("token used before issued");
  if (NotBefore && static_cast<long double>(*NotBefore) > now) return Fail("token is not valid yet");
  return {};
}

Result<std::string> TokenSigner::Generate(int64_t userID, const std::string& username, const std::string& role) const {
  if (key_.empty()) return Fail("JWT_SECRET is not set");

  int64_t issued = static_cast<int64_t>(std::time(nullptr));
  int64_t expires = issued + kTokenLifetimeSeconds;

  std::string signingInput;
  // Building and writing the JSON may throw; the error is returned instead.
  try {
    auto header = http::Record();
    header["alg"] = "HS256";
    header["typ"] = "JWT";
    auto payload = http::Record();
    payload["user_id"] = userID;
    payload["username"] = username;
    payload["role"] = role;
    payload["exp"] = expires;
    payload["iat"] = issued;
    // Header and payload are encoded separately and joined with a dot, and this exact text is what
    // the signature covers.
    signingInput = Base64UrlEncode(http::WriteJson(header)) + "." + Base64UrlEncode(http::WriteJson(payload));
  } catch (const std::exception& e) {
    return Fail(std::string("failed to write token: ") + e.what());
  }

  auto signature = Sign(key_, EVP_sha256(), signingInput);
  if (!signature) return Fail("failed to sign token");
  return signingInput + "." + Base64UrlEncode(*signature);
}

Result<Claims> TokenSigner::Validate(const std::string& tokenString) const {
  if (key_.empty()) return Fail("JWT_SECRET is not set");

  std::string_view token = tokenString;
  size_t first = token.find('.');
  if (first == std::string_view::npos) return Fail("token contains an invalid number of segments");
  size_t second = token.find('.', first + 1);
  // Exactly two dots are required: "a.b" and "a.b.c.d" both fail here.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return Fail("token contains an invalid number of segments");
  }
  std::string_view headerPart = token.substr(0, first);
  std::string_view payloadPart = token.substr(first + 1, second - first - 1);
  std::string_view signaturePart = token.substr(second + 1);

  auto headerText = Base64UrlDecode(headerPart);
  if (!headerText) return Fail("token header is not base64url");
  auto header = ParseObject(*headerText);
  if (!header) return Fail("token header is not a JSON object");
  auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string()) return Fail("token has no signing method");
  // Any "alg" outside the HMAC family stops the token here, before any signature work.
  const EVP_MD* md = DigestFor(alg->get<std::string>());
  if (md == nullptr) return Fail("signing method is not accepted");

  auto payloadText = Base64UrlDecode(payloadPart);
  if (!payloadText) return Fail("token payload is not base64url");
  auto payload = ParseObject(*payloadText);
  if (!payload) return Fail("token payload is not a JSON object");
  // Claims are decoded and time-checked before the signature, so a bad token may fail with a claim
  // or time error; success still needs the signature to match below.
  auto claims = DecodeClaims(*payload);
  if (!claims) return std::unexpected(claims.error());

  if (auto valid = claims->Valid(); !valid) return std::unexpected(valid.error());

  auto given = Base64UrlDecode(signaturePart);
  if (!given) return Fail("token signature is not base64url");
  // The first two segments are signed as received, not re-encoded. Base64UrlDecode has already
  // required each of them to be canonical.
  auto expected = Sign(key_, md, token.substr(0, second));
  // Sizes are compared first because CRYPTO_memcmp compares a given length. Its running time does
  // not depend on where the bytes differ.
  if (!expected || given->size() != expected->size() ||
      CRYPTO_memcmp(given->data(), expected->data(), expected->size()) != 0) {
    return Fail("signature is invalid");
  }
  return *std::move(claims);
}
