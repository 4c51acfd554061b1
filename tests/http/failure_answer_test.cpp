/*
 * Checks http::Failure, which writes an error response with a status taken from the error's kind
 * or from a route's FailureRules, and with the JSON content type.
 */
#include <gtest/gtest.h>

#include "http/response_helpers.h"

namespace {

// Each kind's usual status, and a route's own rules in place of it; the body is always the
// ErrorResponse with the error's text unless a rule names a fixed message or a prefix.
TEST(FailureAnswerTest, StatusComesFromKindUnlessTheRouteSaysOtherwise) {
  // This rule matches only NotFound, and its body text is the prefix followed by the error's text.
  // Other kinds keep their usual status and text, as the Unavailable case under it shows.
  constexpr http::FailureRules kDetail{{.kind = ErrorKind::NotFound, .status = 404, .prefix = "Thing not found: "}};
  // Every applies one status and one fixed message to any error, so the Unavailable case answers
  // 404 with "Gone".
  constexpr http::FailureRules kFixed = http::FailureRules::Every(404, "Gone");
  struct Case {
    Error error;
    http::FailureRules rules;
    int status;
    const char* body;
  };
  // An Error built from text alone answers 500, as Unavailable does. Under kStatementFailures,
  // both Conflict and NotFound answer 500 with the error's own text, so the kind's usual 409 or
  // 404 is replaced.
  const Case cases[] = {
      {Error(ErrorKind::NotFound, "x"), {}, 404, R"({"message":"x","data":null})"},
      {Error(ErrorKind::InvalidInput, "x"), {}, 400, R"({"message":"x","data":null})"},
      {Error(ErrorKind::Unauthorized, "x"), {}, 401, R"({"message":"x","data":null})"},
      {Error(ErrorKind::Forbidden, "x"), {}, 403, R"({"message":"x","data":null})"},
      {Error(ErrorKind::Conflict, "x"), {}, 409, R"({"message":"x","data":null})"},
      {Error(ErrorKind::Unavailable, "x"), {}, 500, R"({"message":"x","data":null})"},
      {Error("x"), {}, 500, R"({"message":"x","data":null})"},
      {Error(ErrorKind::NotFound, "thing not found"), kDetail, 404,
       R"({"message":"Thing not found: thing not found","data":null})"},
      {Error(ErrorKind::Unavailable, "failed to get thing: Error 2013: Lost connection"), kDetail, 500,
       R"({"message":"failed to get thing: Error 2013: Lost connection","data":null})"},
      {Error(ErrorKind::Conflict, "taken"), http::kStatementFailures, 500, R"({"message":"taken","data":null})"},
      {Error(ErrorKind::NotFound, "sql: no rows in result set"), http::kStatementFailures, 500,
       R"({"message":"sql: no rows in result set","data":null})"},
      {Error(ErrorKind::Unavailable, "down"), kFixed, 404, R"({"message":"Gone","data":null})"},
  };
  for (const Case& c : cases) {
    http::Response res;
    // Failure fills a fresh response each time. The content type is checked for every case,
    // including the one with a fixed message.
    http::Failure(res, c.error, c.rules);
    EXPECT_EQ(res.Status(), c.status) << c.error.Text();
    EXPECT_EQ(res.Body(), c.body) << c.error.Text();
    EXPECT_EQ(res.Header("Content-Type"), http::kJsonContentType);
  }
}

}  // namespace
