/*
 * Checks the request helpers that read queries, headers and path parameters, and header
 * replacement on Response. ParseInt takes the whole text as a strict integer, and QueryInt builds
 * on it, so a present but bad value gives 0 rather than the default. Header names match without
 * regard to case, while parameter names match exactly.
 */
#include <gtest/gtest.h>

#include <limits>

#include "http/query.h"
#include "http/response.h"

using http::Pairs;
using http::Request;

TEST(Query, ParseInt) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::string in;
    int64_t out;
  };
  // Only an optional sign followed by digits that fill the whole text is read; anything else gives
  // 0, including the empty text, a lone sign or a blank. A run of digits too long for the type
  // clamps to the bound of its sign, so "9223372036854775808" gives kMax, yet a trailing letter
  // still gives 0 even after such a run.
  const Case cases[] = {
      {"", 0},
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"+7", 7},
      {"-7", -7},
      {"+", 0},
      {"-", 0},
      {"1.5", 0},
      {" 1", 0},
      {"1 ", 0},
      {"12a", 0},
      {"0x10", 0},
      {"--1", 0},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"99999999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"-99999999999999999999999", kMin},
      {"99999999999999999999x", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::ParseInt(c.in), c.out) << c.in;
  }
}

TEST(Query, QueryIntDefaultsOnlyWhenAbsent) {
  // "page=" and "size=x" are present, so QueryInt gives ParseInt's 0 and not the default; for the
  // repeated "limit" the first value, 3, wins.
  Request req("GET", "/tools/profile", "page=&size=x&limit=3&limit=4&offset=-2", {}, "");
  EXPECT_EQ(http::QueryInt(req, "page", 1), 0);
  EXPECT_EQ(http::QueryInt(req, "size", 10), 0);
  EXPECT_EQ(http::QueryInt(req, "limit", 10), 3);
  EXPECT_EQ(http::QueryInt(req, "offset", 0), -2);
  EXPECT_EQ(http::QueryInt(req, "absent", 10), 10);
}

TEST(Request, HeadersQueryAndParams) {
  Request req("POST", "/tools/1", "tag=a&keyword=x+y&tag=b&empty=&tag=%E4%B8%AD",
              {{"X-Token", "first"}, {"x-token", "second"}, {"Content-Type", " Multipart/Form-Data ; boundary=Q"}},
              "body");
  // Of two headers whose names differ only in case, the first added is the one returned.
  EXPECT_EQ(req.Header("x-TOKEN"), "first");
  EXPECT_EQ(req.Header("missing"), "");
  // ContentType lower-cases the media type, trims the blanks around it and drops everything from
  // the ';'.
  EXPECT_EQ(req.ContentType(), "multipart/form-data");
  EXPECT_EQ(req.Query("keyword"), "x y");
  EXPECT_EQ(req.QueryAll("tag"), (std::vector<std::string>{"a", "b", "\xE4\xB8\xAD"}));
  // QueryValue tells an empty value apart from an absent key, which Query cannot: it gives "" for
  // both.
  EXPECT_EQ(req.QueryValue("empty"), std::optional<std::string>(""));
  EXPECT_TRUE(req.HasQuery("empty"));
  EXPECT_FALSE(req.HasQuery("none"));
  EXPECT_EQ(req.Query("none"), "");

  req.SetParams({{"resourceId", "submit"}});
  EXPECT_EQ(req.Param("resourceId"), "submit");
  EXPECT_EQ(req.Param("ResourceId"), "");

  // Before SetIdentity the user id reads 0, the same value that refused requests keep in the auth
  // tests.
  EXPECT_EQ(req.UserID(), 0);
  req.SetIdentity(5, "ann", "admin");
  EXPECT_EQ(req.UserID(), 5);
  EXPECT_EQ(req.Username(), "ann");
  EXPECT_EQ(req.Role(), "admin");

  EXPECT_EQ(Request("GET", "/", "", {{"Content-Type", "application/json;charset=utf-8"}}, "").ContentType(),
            "application/json");
  EXPECT_EQ(Request().ContentType(), "");
}

TEST(Response, SetHeaderReplacesCaseInsensitively) {
  http::Response res;
  res.SetHeader("Content-Type", "text/plain");
  res.SetHeader("X-A", "1");
  // Setting a name that differs only in case replaces the value in place, keeping the first
  // spelling and the header's position.
  res.SetHeader("content-type", "application/json");
  EXPECT_EQ(res.Headers(), (Pairs{{"Content-Type", "application/json"}, {"X-A", "1"}}));
  EXPECT_EQ(res.Header("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(res.Header("X-B"), "");
}
