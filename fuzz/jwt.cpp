// The bearer-token verifier. Each input is tried three ways: as a token as it stands; as
// "header JSON\npayload JSON" signed with the server's key, so the claim checks behind the
// signature are reached; and as the name and role of a freshly issued token, which must verify
// to the same identity.
#include <openssl/hmac.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "http/jwt.h"

namespace {

constexpr std::string_view kSecret = "fuzzing-secret-fuzzing-secret-0123456789";

std::string Base64Url(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string SignedToken(std::string_view header, std::string_view payload) {
  std::string input = Base64Url(header) + "." + Base64Url(payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), kSecret.data(), static_cast<int>(kSecret.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
  return input + "." + Base64Url(std::string_view(reinterpret_cast<const char*>(mac), len));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TokenSigner signer{std::string(kSecret)};
  std::string_view text = fuzz::Text(data, size);

  (void)signer.Validate(std::string(text));

  std::string_view rest = text;
  std::string_view header = fuzz::TakeLine(rest);
  auto signedClaims = signer.Validate(SignedToken(header, rest));
  if (signedClaims) FUZZ_CHECK(signedClaims->Valid().has_value());

  if (size >= 8) {
    int64_t userID = 0;
    for (size_t i = 0; i < 8; ++i) userID = static_cast<int64_t>((static_cast<uint64_t>(userID) << 8) | data[i]);
    std::string_view names = text.substr(8);
    std::string username(fuzz::TakeLine(names));
    std::string role(names);
    auto token = signer.Generate(userID, username, role);
    FUZZ_CHECK(token.has_value());
    auto back = signer.Validate(*token);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(back->UserID == userID);
    // Text that is not UTF-8 is written with replacement characters, so only ASCII comes back as sent.
    if (fuzz::IsAscii(username)) FUZZ_CHECK(back->Username == username);
    if (fuzz::IsAscii(role)) FUZZ_CHECK(back->Role == role);
  }
  return 0;
}
