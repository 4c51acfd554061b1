#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/error.h"
#include "util/mail_message.h"

namespace mail {

// Where composed messages go.
class Transport {
 public:
  virtual ~Transport() = default;
  // One message to one recipient; both addresses have passed IsMailAddress. `stop` turns true when
  // the server shuts down, and a delivery in progress may give up then.
  virtual Status Deliver(std::string_view from, std::string_view to, std::string_view message,
                         const std::atomic<bool>& stop) = 0;
  // Where mail goes, for the start-up log (never a password).
  virtual std::string Describe() const = 0;
};

struct SmtpSettings {
  std::string url;  // smtp://host:port or smtps://host:port
  std::string user;
  std::string password;
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds timeout{30'000};
  // Tests only: "host:port:address" entries that resolve a name without asking DNS.
  std::vector<std::string> resolve;
};

// How a relay's connection is protected.
enum class SmtpTls {
  Implicit,  // smtps: TLS from the first byte
  StartTls,  // smtp: STARTTLS is required, a relay without it is refused
  Plain,     // smtp on loopback: the mail never leaves the machine
};

// Checks SMTP_URL: smtp or smtps, a host, no user name or password in it (those have their own
// settings), no query. The error says what is wrong.
Result<SmtpTls> CheckSmtpUrl(std::string_view url);

std::unique_ptr<Transport> NewSmtpTransport(SmtpSettings settings);
// One .eml file per message in `directory`, written under a temporary name and renamed when
// complete, readable by the server's user only. The directory is created when missing.
Result<std::unique_ptr<Transport>> NewFolderTransport(std::string directory);

struct MailerOptions {
  size_t workers = 2;
  // Messages waiting for a worker; more are dropped with a log line.
  size_t queueCapacity = 256;
};

// Sends mail on a small pool of its own, so no request waits for a relay: Send only queues.
class Mailer final {
 public:
  Mailer(std::unique_ptr<Transport> transport, std::string from, MailerOptions options = {});
  // Finishes or abandons the messages in hand and drops those still queued.
  ~Mailer();
  Mailer(const Mailer&) = delete;
  Mailer& operator=(const Mailer&) = delete;

  // False (and a log line) when the queue is full.
  bool Send(Message message);

  const std::string& From() const { return from_; }
  std::string Describe() const { return transport_->Describe(); }

  // Messages that failed to go out or found the queue full, since start; for the metrics.
  uint64_t Failures() const { return failures_.load(); }
  // Messages handed to the transport successfully.
  uint64_t Sent() const { return sent_.load(); }

 private:
  void Work();

  const std::unique_ptr<Transport> transport_;
  const std::string from_;
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Message> queue_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> failures_{0};
  std::atomic<uint64_t> sent_{0};
  std::vector<std::thread> workers_;
};

}  // namespace mail
