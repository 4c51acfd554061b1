/*
 * Writes JSON answers into a Response and maps error kinds to statuses. Each writer goes through
 * StartJsonBody, which clears any earlier body, and Failure prefers a route's own rule over the
 * default status.
 */
#include "http/response_helpers.h"

#include <string>

namespace http {

std::string& StartJsonBody(Response& res, int status) {
  res.SetStatus(status);
  res.SetHeader("Content-Type", std::string(kJsonContentType));
  std::string& body = res.MutableBody();
  body.clear();
  return body;
}

void WriteJsonResponse(Response& res, int status, const Json& data) {
  AppendJson(StartJsonBody(res, status), data);
  res.MarkWritten();
}

void Error(Response& res, int status, std::string_view message) {
  Json body = Record();
  body["message"] = std::string(message);
  body["data"] = nullptr;
  WriteJsonResponse(res, status, body);
}

void Success(Response& res, const Json& data) { WriteJsonResponse(res, 200, data); }

int StatusOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound:
      return 404;
    case ErrorKind::InvalidInput:
      return 400;
    case ErrorKind::Unauthorized:
      return 401;
    case ErrorKind::Forbidden:
      return 403;
    case ErrorKind::Conflict:
      return 409;
    case ErrorKind::Unavailable:
    case ErrorKind::Internal:
      return 500;
  }
  // Reached only for a value outside the named kinds.
  return 500;
}

FailureRule FailureRules::For(ErrorKind kind) const {
  const FailureRule& own = rules_[Index(kind)];
  // A status of 0 marks a kind with no rule of the route's own. The default rule has no message or
  // prefix, so the error's text is shown.
  if (own.status != 0) return own;
  return FailureRule{kind, StatusOf(kind)};
}

void Failure(Response& res, const ::Error& error, const FailureRules& rules) {
  const FailureRule rule = rules.For(error.Kind());
  // A fixed message wins over a prefix. A prefix "db: " on the text "timeout" answers "db:
  // timeout".
  if (!rule.message.empty()) return Error(res, rule.status, rule.message);
  if (!rule.prefix.empty()) return Error(res, rule.status, std::string(rule.prefix) + error.Text());
  Error(res, rule.status, error.Text());
}

}  // namespace http
