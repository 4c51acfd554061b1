#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

// The process log: standard error, each line prefixed "YYYY/MM/DD HH:MM:SS " in local time.
// Lines from concurrent requests never interleave. Every writer below escapes control characters
// (C0 and DEL) inside the text, so one call always writes exactly one line. Lines are buffered
// and written within a few milliseconds; when both streams lead to the same file, the lines keep
// the order they were written in.
namespace logx {

// The text with each control character written as \n, \r, \t or \xNN.
std::string EscapeControls(std::string_view text);

void Line(std::string_view text);

// The same, the text formatted from its arguments: Line("Server starting on port {}", port).
template <typename... Args>
  requires(sizeof...(Args) > 0)
void Line(fmt::format_string<Args...> format, Args&&... args) {
  Line(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

// Writes the line and ends the process with status 1.
[[noreturn]] void Fatal(std::string_view text);

// A trace written straight to standard output, without the time prefix.
void Stdout(std::string_view text);

// LOG_FORMAT: the text lines above (the default), or one JSON object per line with the keys
// "time" (RFC 3339, UTC), "level" and "message", and "request_id", "method" and "route" on the
// lines written while a request is being handled. Chosen once at start, before serving.
enum class Format { Text, Json };
void SetFormat(Format format);
Format CurrentFormat();

// The request a thread is working on, while it works on it: the JSON lines it writes carry the
// request's id. Scopes are cheap (a thread-local pointer) and nest.
class RequestScope {
 public:
  RequestScope(std::string_view requestId, std::string_view method);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;
  // Known once the request has been routed.
  void SetRoute(std::string_view route) { route_ = route; }

 private:
  friend struct ScopeAccess;
  std::string_view requestId_;
  std::string_view method_;
  std::string_view route_;
  const RequestScope* outer_;
};

// LOG_LEVEL: the least severe lines written. Lines take their level from what they start with
// ("[DEBUG]" debug; "Warning", "Invalid", "[Security]" warn; "Error", "Failed", "[Recovery]" and
// the like error; the rest, access lines included, info). Debug by default, so every line is
// written unless the operator asks for fewer.
enum class Level { Debug, Info, Warn, Error };
void SetLevel(Level level);
// Whether lines of this level are written; lets a caller skip building a line nobody reads.
bool Enabled(Level level);
// "debug", "info", "warn" or "error"; anything else is not a level.
std::optional<Level> ParseLevel(std::string_view name);

// Writes out the standard-output lines still in the buffer (they are otherwise written within a
// few milliseconds, and at exit).
void Flush();

// One answered request, for the JSON access log.
struct AccessEntry {
  std::string_view requestId;
  std::string_view method;
  std::string_view route;  // the route's pattern; "" when no route matched
  std::string_view path;
  int status = 0;
  double durationMs = 0;
  std::string_view client;
};
// The access line in JSON, on standard output like the text one.
void AccessJson(const AccessEntry& entry);

// Appends text as a JSON string (quotes included): control characters escaped, and bytes that
// are not UTF-8 replaced by U+FFFD, so any path or name a client chose gives valid JSON.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace logx
