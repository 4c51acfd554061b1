#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

// What went wrong, as far as a caller has to tell failures apart; the edge turns it into a status.
enum class ErrorKind { NotFound, InvalidInput, Unauthorized, Forbidden, Conflict, Unavailable, Internal };

// Errors travel as values. The text is what a client or a log line finally sees, so it is built
// like the system's messages: a fixed prefix naming the step, then the cause. The kind and the
// database's error number say what the text means, so no caller has to read it for that.
class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}
  Error(ErrorKind kind, std::string text, unsigned dbCode = 0)
      : kind_(kind), dbCode_(dbCode), text_(std::move(text)) {}

  const std::string& Text() const { return text_; }
  ErrorKind Kind() const { return kind_; }
  bool Is(ErrorKind kind) const { return kind_ == kind; }
  // The database server's or client library's error number; 0 when the failure was not theirs.
  unsigned DbCode() const { return dbCode_; }

  // "failed to query tools: " + cause; the cause's kind and number stay.
  Error Wrap(std::string_view prefix) const { return Error(kind_, std::string(prefix) + text_, dbCode_); }

  bool operator==(const Error&) const = default;

 private:
  ErrorKind kind_ = ErrorKind::Internal;
  unsigned dbCode_ = 0;
  std::string text_;
};

template <typename T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error(std::move(text))); }
inline std::unexpected<Error> Fail(ErrorKind kind, std::string text) {
  return std::unexpected(Error(kind, std::move(text)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }

// The text the database layer gives for a single-row read that found nothing.
inline constexpr std::string_view kNoRows = "sql: no rows in result set";
inline Error NoRows() { return Error(ErrorKind::NotFound, std::string(kNoRows)); }
// A single-row read found nothing: the only NotFound the database layer makes.
inline bool IsNoRows(const Error& e) { return e.Is(ErrorKind::NotFound); }
