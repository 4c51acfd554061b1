#include "handler/account_guard.h"

#include <string>

#include "http/response_helpers.h"

void AnswerTooManyAttempts(http::Response& res, const AuthThrottle::Attempt& attempt) {
  http::Error(res, 429, kTooManyAttempts);
  res.SetHeader("Retry-After", std::to_string(attempt.RetryAfterSeconds()));
}
