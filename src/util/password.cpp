#include "util/password.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <semaphore>
#include <thread>

namespace {

constexpr int kBcryptCost = 10;
constexpr size_t kBcryptMaxBytes = 72;

// crypt_data is large (tens of kilobytes): keep it off the worker thread's stack. Zeroed, as
// crypt_rn requires before first use.
std::unique_ptr<crypt_data> NewCryptData() { return std::make_unique<crypt_data>(); }

// bcrypt is the costliest thing a request can ask for. No more hashes run at once than there are
// cores, so a flood of logins queues behind itself and leaves CPU time for everything else.
class BcryptSlot {
 public:
  BcryptSlot() { Slots().acquire(); }
  ~BcryptSlot() { Slots().release(); }
  BcryptSlot(const BcryptSlot&) = delete;
  BcryptSlot& operator=(const BcryptSlot&) = delete;

 private:
  static std::counting_semaphore<>& Slots() {
    static std::counting_semaphore<> slots(std::max<std::ptrdiff_t>(1, std::thread::hardware_concurrency()));
    return slots;
  }
};

bool HasAcceptedPrefix(std::string_view hash) {
  return hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$");
}

}  // namespace

Result<std::string> HashPassword(std::string_view password) {
  if (password.size() > kBcryptMaxBytes) return Fail("bcrypt: password length exceeds 72 bytes");
  // A NUL would end the phrase early for crypt(3) and hash only a prefix.
  if (password.find('\0') != std::string_view::npos) return Fail("bcrypt: password contains a NUL byte");

  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", kBcryptCost, nullptr, 0, setting, sizeof setting) == nullptr) {
    return Fail(std::string("bcrypt: failed to make a salt: ") + std::strerror(errno));
  }
  auto data = NewCryptData();
  std::string phrase(password);
  BcryptSlot slot;
  const char* out = crypt_rn(phrase.c_str(), setting, data.get(), sizeof *data);
  if (out == nullptr || out[0] == '*') return Fail(std::string("bcrypt: hashing failed: ") + std::strerror(errno));
  return std::string(out);
}

bool CheckPasswordHash(std::string_view password, std::string_view hash) {
  if (!HasAcceptedPrefix(hash) || password.find('\0') != std::string_view::npos) return false;
  auto data = NewCryptData();
  std::string phrase(password);
  std::string setting(hash);
  BcryptSlot slot;
  const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof *data);
  if (out == nullptr || out[0] == '*') return false;
  size_t len = std::strlen(out);
  return len == setting.size() && CRYPTO_memcmp(out, setting.data(), len) == 0;
}
