/*
 * Makes one-time certify codes from the OpenSSL random source, and hashes code text to lower-case
 * hex SHA-256 for storage.
 */
#include "util/certify_code.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

static_assert(kCertifyCodeAlphabet.size() == 32, "256 must be a multiple of the alphabet size");

Result<std::string> NewCertifyCode() {
  std::array<unsigned char, kCertifyCodeLength> bytes{};
  // RAND_bytes returns 1 only on success; any other value means no usable randomness, and no code
  // is made.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return Fail("failed to read random bytes");
  }
  // 32 divides 256, so taking the low five bits keeps every letter equally likely.
  std::string code;
  code.reserve(bytes.size());
  for (unsigned char b : bytes) code.push_back(kCertifyCodeAlphabet[b % kCertifyCodeAlphabet.size()]);
  return code;
}

std::string CertifyCodeHash(std::string_view code) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(code.data(), code.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Two hex characters per digest byte: SHA-256 gives 32 bytes, so 64 characters.
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}
