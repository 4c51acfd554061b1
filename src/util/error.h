#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

// Errors travel as values. The text is what a client or a log line finally sees, so it is built
// like the system's messages: a fixed prefix naming the step, then the cause.
class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}

  const std::string& Text() const { return text_; }

  // "failed to query tools: " + cause
  Error Wrap(std::string_view prefix) const { return Error(std::string(prefix) + text_); }

  bool operator==(const Error&) const = default;

 private:
  std::string text_;
};

template <typename T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }

// The text the database layer gives for a single-row read that found nothing.
inline constexpr std::string_view kNoRows = "sql: no rows in result set";
inline bool IsNoRows(const Error& e) { return e.Text() == kNoRows; }
