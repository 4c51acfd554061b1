#include "util/password.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stop_token>
#include <thread>
#include <vector>

namespace {

constexpr int kBcryptCost = 10;
constexpr size_t kBcryptMaxBytes = 72;

// crypt_data is large (tens of kilobytes): keep it off the worker thread's stack. Zeroed, as
// crypt_rn requires before first use.
std::unique_ptr<crypt_data> NewCryptData() { return std::make_unique<crypt_data>(); }

// bcrypt is the costliest thing a request can ask for. Hashes run on their own threads, no more
// than there are cores, at a lower scheduling priority: a flood of logins then queues behind
// itself and takes only the CPU time that catalogue reads leave over, while a lone login on an
// idle machine runs at full speed.
class BcryptThreads {
 public:
  static BcryptThreads& Instance() {
    static BcryptThreads threads;
    return threads;
  }

  // Runs job on one of the threads and returns once it has finished. The job may refer to the
  // caller's locals, since the caller waits for it.
  void Run(const std::function<void()>& job) {
    std::binary_semaphore done(0);
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({&job, &done});
    }
    ready_.notify_one();
    done.acquire();
  }

 private:
  struct Job {
    const std::function<void()>* work;
    std::binary_semaphore* done;
  };

  // How much nicer than the rest of the process the hashing threads are. At 10 a busy core gives
  // them about a tenth of its time.
  static constexpr int kNiceness = 10;

  BcryptThreads() {
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this](std::stop_token stop) { Loop(stop); });
    }
  }

  void Loop(std::stop_token stop) {
    LowerPriority();
    while (true) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        if (!ready_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
        job = queue_.front();
        queue_.pop_front();
      }
      (*job.work)();
      job.done->release();
    }
  }

  // Linux keeps a niceness per thread. Raising it needs no privilege; failing to is harmless,
  // the hashes then only compete on equal terms.
  static void LowerPriority() {
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, self);
    if (errno != 0) return;
    setpriority(PRIO_PROCESS, self, std::min(current + kNiceness, 19));
  }

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<Job> queue_;
  std::vector<std::jthread> threads_;  // last, so the threads stop before the queue goes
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
  std::string hash;
  int error = 0;
  BcryptThreads::Instance().Run([&] {
    const char* out = crypt_rn(phrase.c_str(), setting, data.get(), sizeof *data);
    if (out == nullptr || out[0] == '*') {
      error = errno;
    } else {
      hash = out;
    }
  });
  if (hash.empty()) return Fail(std::string("bcrypt: hashing failed: ") + std::strerror(error));
  return hash;
}

bool CheckPasswordHash(std::string_view password, std::string_view hash) {
  if (!HasAcceptedPrefix(hash) || password.find('\0') != std::string_view::npos) return false;
  auto data = NewCryptData();
  std::string phrase(password);
  std::string setting(hash);
  bool match = false;
  BcryptThreads::Instance().Run([&] {
    const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof *data);
    if (out == nullptr || out[0] == '*') return;
    const size_t len = std::strlen(out);
    match = len == setting.size() && CRYPTO_memcmp(out, setting.data(), len) == 0;
  });
  return match;
}
