/*
 * Tests TokenSigner, which issues HMAC-signed JSON Web Tokens for a user id, name and role and
 * validates them. Also tests Claims::Valid, which checks the time claims. Tokens are taken apart
 * with local helpers that split on dots and undo base64url. The signature is recomputed with
 * OpenSSL HMAC to check the generated format on its own terms. Tokens for rejection come from
 * SignToken in support/test_server.h, which signs a given header and payload under a given key and
 * algorithm name, so each case changes one thing from a valid token.
 */
#include "http/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/test_server.h"

namespace {

using Json = nlohmann::ordered_json;
using testing_support::SignToken;

// Every signer and hand-signed token uses this key, except the cases that pass another key on
// purpose.
constexpr std::string_view kKey = "unit-test-secret";

std::string Secret() { return std::string(kKey); }

// Built once on first use and shared by all tests.
const TokenSigner& Signer() {
  static const TokenSigner signer{std::string(kKey)};
  return signer;
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Turns base64url back into bytes: maps - and _ to + and /, pads the text to a multiple of four,
// then decodes it with EVP_DecodeBlock. That call counts pad positions as zero bytes, so pad is
// subtracted. For example, a 26-character segment gets 2 pad characters, decodes to 21 bytes, and
// is cut to 19.
std::string Base64UrlDecode(std::string text) {
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  size_t pad = (4 - text.size() % 4) % 4;
  text.append(pad, '=');
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::vector<std::string> Segments(const std::string& token) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits on every dot, so n dots give n+1 parts and a trailing dot gives an empty last part.
  for (size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1) {
    parts.push_back(token.substr(start, dot - start));
  }
  parts.push_back(token.substr(start));
  return parts;
}

Json Header(std::string_view alg = "HS256") { return Json{{"alg", alg}, {"typ", "JWT"}}; }

// A valid payload in the field order Generate writes. Its exp is an hour ahead and its iat a few
// seconds behind, so it passes the time checks.
Json Payload() {
  return Json{{"user_id", 7}, {"username", "alice"}, {"role", "user"}, {"exp", Now() + 3600}, {"iat", Now() - 5}};
}

// With and Without return a copy of the payload with one member set or removed, for cases that
// change a single claim.
Json With(Json payload, const std::string& key, Json value) {
  payload[key] = std::move(value);
  return payload;
}

Json Without(Json payload, const std::string& key) {
  payload.erase(key);
  return payload;
}

TEST(TokenSigner, GenerateWritesTheHeaderAndPayloadInFieldOrder) {
  int64_t before = Now();
  auto token = Signer().Generate(42, "bob<&>", "admin");
  int64_t after = Now();
  ASSERT_TRUE(token) << token.error().Text();

  auto parts = Segments(*token);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(Base64UrlDecode(parts[0]), R"({"alg":"HS256","typ":"JWT"})");

  std::string payloadText = Base64UrlDecode(parts[1]);
  EXPECT_NE(payloadText.find(R"("username":"bob\u003c\u0026\u003e")"), std::string::npos) << payloadText;
  auto payload = Json::parse(payloadText);
  std::vector<std::string> keys;
  for (const auto& [key, value] : payload.items()) keys.push_back(key);
  // ordered_json keeps members in their order in the text, so this checks the order in which
  // Generate wrote them.
  EXPECT_EQ(keys, (std::vector<std::string>{"user_id", "username", "role", "exp", "iat"}));
  EXPECT_EQ(payload["user_id"], 42);
  EXPECT_TRUE(payload["exp"].is_number_integer());
  EXPECT_TRUE(payload["iat"].is_number_integer());
  EXPECT_GE(payload["iat"].get<int64_t>(), before);
  EXPECT_LE(payload["iat"].get<int64_t>(), after);
  // Generated tokens expire 86400 seconds after their iat.
  EXPECT_EQ(payload["exp"].get<int64_t>() - payload["iat"].get<int64_t>(), 86400);

  // The signature is HMAC-SHA256 of the first two segments under the key.
  const std::string input = parts[0] + "." + parts[1];
  const std::string key = Secret();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLen = 0;
  // HMAC stores its length in macLen, which is 32 bytes for SHA-256.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
       input.size(), mac, &macLen);
  EXPECT_EQ(Base64UrlDecode(parts[2]), std::string(reinterpret_cast<const char*>(mac), macLen));
}

TEST(TokenSigner, GeneratedTokensPassValidate) {
  auto token = Signer().Generate(5, "carol", "user");
  ASSERT_TRUE(token);
  auto claims = Signer().Validate(*token);
  ASSERT_TRUE(claims) << claims.error().Text();
  EXPECT_EQ(claims->UserID, 5);
  EXPECT_EQ(claims->Username, "carol");
  EXPECT_EQ(claims->Role, "user");
  ASSERT_TRUE(claims->ExpiresAt && claims->IssuedAt);
  EXPECT_EQ(*claims->ExpiresAt - *claims->IssuedAt, 86400);
  // Generate sets no nbf claim.
  EXPECT_FALSE(claims->NotBefore);
}

// Each signer knows only its own key, and one without a key issues and accepts nothing.
TEST(TokenSigner, KeepsToItsOwnKey) {
  auto token = Signer().Generate(5, "carol", "user");
  ASSERT_TRUE(token);
  EXPECT_FALSE(TokenSigner("another-secret").Validate(*token));

  const TokenSigner keyless{""};
  auto none = keyless.Generate(5, "carol", "user");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "JWT_SECRET is not set");
  // An empty key is a valid HMAC key; a token made with it must still be refused.
  auto forged = keyless.Validate(SignToken(Header(), Payload(), ""));
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().Text(), "JWT_SECRET is not set");
}

struct Case {
  const char* name;
  std::string token;
  bool accepted;
};

TEST(TokenSigner, ValidateAcceptsOnlyHmacTokensThatAreCurrentAndWellTyped) {
  const std::string key = Secret();
  const std::string good = SignToken(Header(), Payload(), key);
  auto goodParts = Segments(good);
  auto tamperedPayload = Segments(SignToken(Header(), With(Payload(), "role", "admin"), key));
  std::string flipped = goodParts[2];
  // Changes one character inside the signature, so the decoded MAC differs while the segment stays
  // valid base64url.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';

  // Accepted: HS256, HS384 and HS512 under the same key, a fractional exp, and tokens with exp and
  // iat absent. Refused: any other alg, including none and a lower-case name, and an alg other
  // than the one that signed the token. Also refused: any change to the signed text, times out of
  // range with no leeway, claims of the wrong JSON type (a fractional user_id among them), and
  // framing errors such as padding or a leftover Bearer prefix.
  const Case cases[] = {
      {"HS256", good, true},
      {"HS384 under the same key", SignToken(Header("HS384"), Payload(), key, "HS384"), true},
      {"HS512 under the same key", SignToken(Header("HS512"), Payload(), key, "HS512"), true},
      {"no typ member", SignToken(Json{{"alg", "HS256"}}, Payload(), key), true},
      {"fractional exp", SignToken(Header(), With(Payload(), "exp", Now() + 60.5), key), true},
      {"iat now", SignToken(Header(), With(Payload(), "iat", Now()), key), true},
      {"nbf in the past", SignToken(Header(), With(Payload(), "nbf", Now() - 10), key), true},
      {"no exp and no iat", SignToken(Header(), Without(Without(Payload(), "exp"), "iat"), key), true},
      {"registered claims of the right types",
       SignToken(Header(), With(With(Payload(), "iss", "x"), "aud", Json::array({"a", "b"})), key), true},

      {"alg none, empty signature", SignToken(Header("none"), Payload(), key, "none"), false},
      {"alg none with an HMAC signature", SignToken(Header("none"), Payload(), key, "HS256"), false},
      {"alg RS256 signed with HMAC", SignToken(Header("RS256"), Payload(), key, "HS256"), false},
      {"alg ES256", SignToken(Header("ES256"), Payload(), key, "HS256"), false},
      {"alg in lower case", SignToken(Header("hs256"), Payload(), key, "HS256"), false},
      {"unknown alg", SignToken(Header("HS1024"), Payload(), key, "HS256"), false},
      {"alg missing", SignToken(Json{{"typ", "JWT"}}, Payload(), key), false},
      {"alg not text", SignToken(Json{{"alg", 256}}, Payload(), key), false},
      {"header names HS384, signed HS256", SignToken(Header("HS384"), Payload(), key, "HS256"), false},
      {"other key", SignToken(Header(), Payload(), "another-secret"), false},
      {"payload changed after signing", goodParts[0] + "." + tamperedPayload[1] + "." + goodParts[2], false},
      {"signature changed", goodParts[0] + "." + goodParts[1] + "." + flipped, false},
      {"signature cut short", good.substr(0, good.size() - 4), false},
      {"signature missing", goodParts[0] + "." + goodParts[1] + ".", false},

      {"expired", SignToken(Header(), With(Payload(), "exp", Now() - 10), key), false},
      {"exp equals now", SignToken(Header(), With(Payload(), "exp", Now()), key), false},
      {"issued in the future", SignToken(Header(), With(Payload(), "iat", Now() + 60), key), false},
      {"not valid yet", SignToken(Header(), With(Payload(), "nbf", Now() + 60), key), false},

      {"user_id as text", SignToken(Header(), With(Payload(), "user_id", "7"), key), false},
      {"user_id fractional", SignToken(Header(), With(Payload(), "user_id", 7.5), key), false},
      {"user_id missing", SignToken(Header(), Without(Payload(), "user_id"), key), false},
      {"username a number", SignToken(Header(), With(Payload(), "username", 12), key), false},
      {"role null", SignToken(Header(), With(Payload(), "role", nullptr), key), false},
      {"exp as text", SignToken(Header(), With(Payload(), "exp", std::to_string(Now() + 60)), key), false},
      {"iat as bool", SignToken(Header(), With(Payload(), "iat", true), key), false},
      {"aud a number", SignToken(Header(), With(Payload(), "aud", 3), key), false},
      {"payload an array", SignToken(Header(), Json::array({1, 2}), key), false},

      {"empty", "", false},
      {"two segments", goodParts[0] + "." + goodParts[1], false},
      {"four segments", good + ".x", false},
      {"header not base64url", "!!!." + goodParts[1] + "." + goodParts[2], false},
      {"padded header", goodParts[0] + "=." + goodParts[1] + "." + goodParts[2], false},
      {"header not JSON", "bm90IGpzb24." + goodParts[1] + "." + goodParts[2], false},
      {"Bearer prefix left on", "Bearer " + good, false},
  };
  for (const auto& c : cases) {
    auto claims = Signer().Validate(c.token);
    // On failure the validator's error text is appended, so a failed expectation shows why the
    // token was refused.
    EXPECT_EQ(claims.has_value(), c.accepted) << c.name << (claims ? "" : ": " + claims.error().Text());
    // Every accepted case carries the base payload's user_id and username.
    if (claims) {
      EXPECT_EQ(claims->UserID, 7) << c.name;
      EXPECT_EQ(claims->Username, "alice") << c.name;
    }
  }
}

TEST(Claims, ValidChecksEachPresentTimeWithoutLeeway) {
  double now = static_cast<double>(Now());
  // Builds Claims with only the three time members set, leaving all other members at their
  // defaults.
  auto times = [](std::optional<double> exp, std::optional<double> iat, std::optional<double> nbf) {
    Claims claims;
    claims.ExpiresAt = exp;
    claims.IssuedAt = iat;
    claims.NotBefore = nbf;
    return claims;
  };
  struct TimeCase {
    const char* name;
    Claims claims;
    bool valid;
  };
  // exp must be strictly later than now, while iat and nbf may equal it. A time that is absent is
  // not checked.
  const TimeCase cases[] = {
      {"nothing present", times({}, {}, {}), true},
      {"exp ahead", times(now + 5, {}, {}), true},
      {"exp now", times(now, {}, {}), false},
      {"iat now", times({}, now, {}), true},
      {"iat ahead", times({}, now + 5, {}), false},
      {"nbf now", times({}, {}, now), true},
      {"nbf ahead", times({}, {}, now + 5), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.claims.Valid().has_value(), c.valid) << c.name;
}

}  // namespace
