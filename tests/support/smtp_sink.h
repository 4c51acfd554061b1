#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

// A real SMTP server on 127.0.0.1 (Debian's aiosmtpd, driven by support/smtp_sink.py) that keeps
// every message it receives. A recipient whose local part starts with "refuse" is answered 554
// after the message was read (and kept).
class SmtpSink {
 public:
  // Throws std::runtime_error when the server does not come up.
  static std::unique_ptr<SmtpSink> Start();
  ~SmtpSink();  // stops the server and removes its directory

  int Port() const { return port_; }
  // "smtp://127.0.0.1:PORT"
  std::string Url() const;

  // Every message so far, oldest first: mail_from, rcpt_tos, raw, headers (lower-case names),
  // content_type, subject (decoded), text and html (decoded parts), defects (parser findings).
  std::vector<nlohmann::json> Messages() const;
  // Waits until at least `count` messages have arrived; all of them (fewer on timeout).
  std::vector<nlohmann::json> WaitForMessages(size_t count,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  SmtpSink() = default;
  int pid_ = -1;
  int port_ = 0;
  std::string dir_;
};

}  // namespace testing_support
