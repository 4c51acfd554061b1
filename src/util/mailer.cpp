/*
 * Delivers composed mail through one of two transports and runs the queue that feeds them.
 * SmtpTransport hands each message to a relay through a libcurl transfer, and FolderTransport
 * writes each message to its own .eml file. CheckSmtpUrl parses the relay URL and picks its TLS
 * mode from the scheme and the host. Mailer's worker threads wait on ready_ for messages that Send
 * pushes into queue_ under mu_. Each worker composes the bytes outside the lock and passes
 * stopping_ to Deliver, so the destructor can end a transfer that is in progress before it joins
 * the workers.
 */
#include "util/mailer.h"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "util/files.h"
#include "util/ip_address.h"
#include "util/log.h"
#include "util/metrics.h"

namespace mail {
namespace {

// Lets a unique_ptr free a curl URL handle with curl_url_cleanup.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Returns nullopt when curl reports an error or has no such part, and otherwise copies curl's
// string and frees curl's allocation. CheckSmtpUrl relies only on whether a part is present.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// curl answers "localhost" itself, without asking DNS, so the name is as safe as 127.0.0.1.
bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  // Strips the brackets from an IPv6 literal, so "[::1]" is parsed as "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  auto address = ParseIpAddress(host);
  if (!address) return false;
  if (!address->v6) return address->bytes[0] == 127;
  // For IPv6 only ::1 is loopback: bytes 0 to 14 must be zero and byte 15 must be 1.
  for (size_t i = 0; i < 15; ++i) {
    if (address->bytes[i] != 0) return false;
  }
  return address->bytes[15] == 1;
}

// ---- SMTP ----

struct Upload {
  // The offset records how many bytes of the message curl has already been given.
  std::string_view data;
  size_t offset = 0;
};

// curl calls this until it returns 0. A 1000-byte message with a 16384-byte buffer returns 1000 on
// the first call, then 0, which ends the upload.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  size_t n = std::min(size * count, upload->data.size() - upload->offset);
  std::memcpy(buffer, upload->data.data() + upload->offset, n);
  upload->offset += n;
  return n;
}

// A nonzero return makes curl abort the transfer, so a shutdown ends a stalled delivery at the
// next progress call.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// Creates a fresh easy handle for each Deliver call, so concurrent workers share only the
// immutable settings.
class SmtpTransport final : public Transport {
 public:
  SmtpTransport(SmtpSettings settings, SmtpTls tls) : settings_(std::move(settings)), tls_(tls) {
    static std::once_flag once;
    // curl_global_init must run before any easy handle exists, and call_once makes this hold when
    // transports are built on several threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Status Deliver(std::string_view from, std::string_view to, std::string_view message,
                 const std::atomic<bool>& stop) override {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return Fail("failed to start a transfer");
    // SMTP MAIL FROM and RCPT TO take the address in angle brackets, and IsMailAddress has already
    // refused brackets inside it.
    const std::string sender = "<" + std::string(from) + ">";
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(
        curl_slist_append(nullptr, ("<" + std::string(to) + ">").c_str()), &curl_slist_free_all);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> resolve(nullptr, &curl_slist_free_all);
    // curl_slist_append returns the head of the list, or null on failure, in which case that entry
    // is skipped. The old pointer is released before the reset because reset with the same head
    // would free the list that grown still points to.
    for (const auto& entry : settings_.resolve) {
      curl_slist* grown = curl_slist_append(resolve.get(), entry.c_str());
      if (grown != nullptr) {
        (void)resolve.release();
        resolve.reset(grown);
      }
    }
    // READDATA points at this local, which is valid because curl_easy_perform runs synchronously
    // inside this call.
    Upload upload{.data = message};
    char errorText[CURL_ERROR_SIZE] = {};

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, settings_.url.c_str());
    // Limits the transfer to SMTP even when NewSmtpTransport received a URL that failed
    // CheckSmtpUrl.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Several worker threads run transfers, so curl must not use signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.timeout.count()));
    // The relay is the one SMTP_URL names, not one a proxy setting of the environment picks.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Passwords and codes never cross a network in the clear: without TLS the relay must be
    // on this machine.
    curl_easy_setopt(c, CURLOPT_USE_SSL, tls_ == SmtpTls::Plain ? static_cast<long>(CURLUSESSL_NONE)
                                                                : static_cast<long>(CURLUSESSL_ALL));
    // Without a user name, curl sends no credentials.
    if (!settings_.user.empty()) {
      curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    // Progress reports must be on, or OnProgress would never run and stop would have no effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    if (resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());

    // Blocks for the whole SMTP exchange, which ends on completion, on the timeouts or on an abort
    // from OnProgress.
    CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK) return {};
    // Prefers curl's detailed message and falls back to the generic text for the code.
    return Fail(errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code)));
  }

  std::string Describe() const override {
    switch (tls_) {
      case SmtpTls::Implicit: return "SMTP relay " + settings_.url + " (TLS)";
      case SmtpTls::StartTls: return "SMTP relay " + settings_.url + " (STARTTLS required)";
      case SmtpTls::Plain: return "SMTP relay " + settings_.url + " (loopback, no TLS)";
    }
    // Reached only for a value outside the three enumerators.
    return settings_.url;
  }

 private:
  const SmtpSettings settings_;
  const SmtpTls tls_;
};

// ---- Folder ----

std::string FileSafe(std::string_view text) {
  // Replaces every byte other than a letter, a digit or one of .@_+- with '_', one byte at a time,
  // so "a/b@x" becomes "a_b@x" and no path separator reaches the file name.
  std::string out;
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view(".@_+-").find(static_cast<char>(c)) != std::string_view::npos;
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  return out;
}

class FolderTransport final : public Transport {
 public:
  explicit FolderTransport(std::string directory) : directory_(std::move(directory)) {}

  Status Deliver(std::string_view, std::string_view to, std::string_view message, const std::atomic<bool>&) override {
    unsigned char random[4] = {};
    // If RAND_bytes fails, the suffix falls back to zero bytes instead of failing the delivery.
    // The suffix keeps apart two messages to the same address within one second.
    if (RAND_bytes(random, sizeof random) != 1) std::memset(random, 0, sizeof random);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is used because several workers may name files at the same time.
    localtime_r(&now, &local);
    // Named by time and recipient, so a developer finds the latest mail for an address by eye.
    const std::string name = fmt::format("{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}-{}-{:02x}{:02x}{:02x}{:02x}.eml",
                                         local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                         local.tm_min, local.tm_sec, FileSafe(to), random[0], random[1], random[2],
                                         random[3]);
    // Files 0600: the folder holds live codes.
    return utils::WriteFileAtomically(directory_ + "/" + name, message, 0600);
  }

  std::string Describe() const override { return "folder " + directory_; }

 private:
  const std::string directory_;
};

}  // namespace

Result<SmtpTls> CheckSmtpUrl(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  // curl_url_set needs a NUL-terminated string, which a string_view need not be.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return Fail("\"" + std::string(url) + "\" is not a URL");
  }
  auto scheme = UrlPart(parsed.get(), CURLUPART_SCHEME);
  auto host = UrlPart(parsed.get(), CURLUPART_HOST);
  if (!scheme || (*scheme != "smtp" && *scheme != "smtps")) return Fail("the scheme must be smtp or smtps");
  if (!host || host->empty()) return Fail("no host");
  if (UrlPart(parsed.get(), CURLUPART_USER) || UrlPart(parsed.get(), CURLUPART_PASSWORD) ||
      UrlPart(parsed.get(), CURLUPART_OPTIONS)) {
    return Fail("put the user name and password in SMTP_USER and SMTP_PASSWORD, not in the URL");
  }
  if (UrlPart(parsed.get(), CURLUPART_QUERY) || UrlPart(parsed.get(), CURLUPART_FRAGMENT)) {
    return Fail("a query or fragment means nothing here");
  }
  if (*scheme == "smtps") return SmtpTls::Implicit;
  return IsLoopbackHost(*host) ? SmtpTls::Plain : SmtpTls::StartTls;
}

std::unique_ptr<Transport> NewSmtpTransport(SmtpSettings settings) {
  auto tls = CheckSmtpUrl(settings.url);
  // An unchecked URL gets the strictest treatment rather than none.
  return std::make_unique<SmtpTransport>(std::move(settings), tls.value_or(SmtpTls::StartTls));
}

Result<std::unique_ptr<Transport>> NewFolderTransport(std::string directory) {
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (directory.empty()) return Fail("no directory");
  // The folder holds live codes: only the server's user may look inside.
  if (auto made = utils::MakeDirectories(directory, 0700); !made) return std::unexpected(made.error());
  return std::make_unique<FolderTransport>(std::move(directory));
}

// Starts at least one worker even when options.workers is 0. A capacity of 0 makes every Send
// fail.
Mailer::Mailer(std::unique_ptr<Transport> transport, std::string from, MailerOptions options)
    : transport_(std::move(transport)), from_(std::move(from)), capacity_(options.queueCapacity) {
  for (size_t i = 0; i < std::max<size_t>(1, options.workers); ++i) workers_.emplace_back([this] { Work(); });
}

Mailer::~Mailer() {
  size_t dropped = 0;
  {
    std::lock_guard lock(mu_);
    // stopping_ is set under mu_ so that a worker between checking its wait predicate and sleeping
    // cannot miss the notify_all.
    stopping_ = true;
    dropped = queue_.size();
    queue_.clear();
  }
  ready_.notify_all();
  // Joining happens before the members are destroyed, so no worker can use transport_ after it is
  // gone.
  for (auto& worker : workers_) worker.join();
  if (dropped > 0) logx::Line("Mail: {} queued messages dropped at shutdown", dropped);
}

bool Mailer::Send(Message message) {
  {
    std::lock_guard lock(mu_);
    // Refuses new messages once shutdown has begun as well as when the queue is full, and both
    // cases count as failures.
    if (!stopping_ && queue_.size() < capacity_) {
      queue_.push_back(std::move(message));
      ready_.notify_one();
      return true;
    }
  }
  ++failures_;
  metrics::Count(metrics::mailFailures);
  logx::Line("Mail queue full: message to {} dropped", message.to);
  return false;
}

void Mailer::Work() {
  while (true) {
    Message message;
    {
      std::unique_lock lock(mu_);
      // The predicate guards against spurious wakeups. A worker leaves as soon as stopping_ is
      // set, even if messages remain queued.
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    // Composes and delivers outside the lock so Send and the other workers are not blocked. The
    // Date header is taken at delivery time, not at queue time.
    const std::string bytes = Compose(message, from_, std::chrono::system_clock::now());
    if (auto delivered = transport_->Deliver(from_, message.to, bytes, stopping_); delivered) {
      ++sent_;
      metrics::Count(metrics::mailSent);
      logx::Line("Mail sent to {}", message.to);
    } else {
      ++failures_;
      metrics::Count(metrics::mailFailures);
      // The error comes from the transport and never holds the message itself.
      logx::Line("Failed to send mail to {}: {}", message.to, delivered.error().Text());
    }
  }
}

}  // namespace mail
