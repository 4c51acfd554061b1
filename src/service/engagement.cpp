#include "service/engagement.h"

namespace engagement {

http::Json Answer(http::Json data) { return http::Json{{"data", std::move(data)}, {"message", "success"}}; }

Result<http::Json> AnswerResult(Result<http::Json> data) {
  if (!data) return Fail(data.error());
  return Answer(std::move(*data));
}

}  // namespace engagement
