#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "http/json.h"
#include "http/response.h"
#include "util/error.h"

namespace http {

inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

// {"message": message, "data": null} with the given status.
void Error(Response& res, int status, std::string_view message);
// The value itself as the body, status 200.
void Success(Response& res, const Json& data);
// Any JSON body with any status.
void WriteJsonResponse(Response& res, int status, const Json& data);
// The emptied body of a JSON answer with this status, for the caller to fill.
std::string& StartJsonBody(Response& res, int status);
// 200 with the JSON body that write(JsonOut&) writes straight into the answer.
template <typename Write>
void SuccessWritten(Response& res, Write&& write) {
  JsonOut out(StartJsonBody(res, 200));
  write(out);
  res.MarkWritten();
}

// The status a failure of this kind gets unless its route says otherwise.
int StatusOf(ErrorKind kind);

// How one route answers a kind of failure unlike the usual: another status, and where the route
// shows a fixed message, that message instead of the error's text, or a prefix before it.
struct FailureRule {
  ErrorKind kind;
  int status;
  std::string_view message = {};
  std::string_view prefix = {};
};

// A route's exceptions to StatusOf, declared once beside the route's handler.
class FailureRules {
 public:
  constexpr FailureRules() = default;
  constexpr FailureRules(std::initializer_list<FailureRule> rules) {
    for (const FailureRule& rule : rules) rules_[Index(rule.kind)] = rule;
  }
  // A route that answers every failure alike, whatever went wrong.
  static constexpr FailureRules Every(int status, std::string_view message = {}) {
    FailureRules all;
    for (size_t i = 0; i < kKinds; ++i) all.rules_[i] = FailureRule{static_cast<ErrorKind>(i), status, message};
    return all;
  }

  // The rule for this kind: the route's own, or StatusOf with the error's text.
  FailureRule For(ErrorKind kind) const;

 private:
  static constexpr size_t kKinds = static_cast<size_t>(ErrorKind::Internal) + 1;
  static constexpr size_t Index(ErrorKind kind) { return static_cast<size_t>(kind); }
  std::array<FailureRule, kKinds> rules_{};  // status 0: no rule of the route's own
};

// The rules of the many routes that answer every failure 500 with its text: to them a row that
// has gone or a key that is taken is a failed statement like any other.
inline constexpr FailureRules kStatementFailures{{ErrorKind::NotFound, 500}, {ErrorKind::Conflict, 500}};

// Answers a failure: {"message": text, "data": null} with the status of its kind, or as the
// route's rules say.
void Failure(Response& res, const ::Error& error, const FailureRules& rules = {});

// Answers a result: 200 with the value, or the failure as Failure does.
template <typename T>
void Reply(Response& res, const Result<T>& result, const FailureRules& rules = {}) {
  if (!result) return Failure(res, result.error(), rules);
  Success(res, *result);
}

}  // namespace http
