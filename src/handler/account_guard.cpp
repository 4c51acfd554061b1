/*
 * Writes the throttle's refusal: 429 with the shared too-many-attempts message and a Retry-After
 * header in the attempt's whole seconds.
 */
#include "handler/account_guard.h"

#include <string>

#include "http/response_helpers.h"

namespace handler {

void AnswerTooManyAttempts(http::Response& res, const service::AuthThrottle::Attempt& attempt) {
  http::Error(res, 429, service::kTooManyAttempts);
  res.SetHeader("Retry-After", std::to_string(attempt.RetryAfterSeconds()));
}

}  // namespace handler
