/*
 * Tests the JSON text produced by http::WriteJson, http::AppendJson, the streaming writer
 * http::JsonOut and the Error and Success response helpers. Plain objects are written with keys
 * sorted by byte value. Objects made by Record keep insertion order through a mark that travels
 * with copies but that parsed input cannot produce. Strings are escaped so they can sit inside
 * HTML, and invalid UTF-8 is replaced byte by byte. Numbers follow fixed formatting rules, and the
 * streamed text must match the tree writer's byte for byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "http/json.h"
#include "http/response_helpers.h"

using http::Json;
using http::Record;
using http::WriteJson;

// Byte order puts upper case before lower case and a key before its own extensions, so the
// expected order is B, a, ab, b, data, message, then the non-ASCII key.
TEST(JsonWriter, MapKeysSortedByBytesRecordsKeepOrder) {
  Json inner = Json::object();
  inner["zeta"] = 1;
  inner["alpha"] = 2;

  Json user = Record();
  user["id"] = 7;
  user["username"] = "ann";
  user["profile"] = inner;  // a map inside a record is still sorted
  user["created_at"] = "2024-01-01T00:00:00Z";

  Json answer = Json::object();
  answer["message"] = "success";
  // An empty Record is written as {}, the same as a plain empty object.
  answer["data"] = Json::array({user, Record()});
  answer["b"] = true;
  answer["B"] = false;
  answer["\xC3\xA9"] = 1;  // "é" sorts after every ASCII key
  answer["ab"] = 0;
  answer["a"] = nullptr;

  EXPECT_EQ(WriteJson(answer),
            R"({"B":false,"a":null,"ab":0,"b":true,"data":[{"id":7,"username":"ann","profile":{"alpha":2,"zeta":1},)"
            R"("created_at":"2024-01-01T00:00:00Z"},{}],"message":"success",")"
            "\xC3\xA9"
            R"(":1})");
}

TEST(JsonWriter, RecordMarkCannotBeForged) {
  Json record = Record();
  record["x"] = 1;
  EXPECT_TRUE(http::IsRecord(record));
  // The mark belongs to the value itself, so a copy taken out of an array is still a record.
  Json copy = Json::array({record})[0];
  EXPECT_TRUE(http::IsRecord(copy));
  EXPECT_FALSE(http::IsRecord(Json::object()));
  EXPECT_FALSE(http::IsRecord(Json::array()));

  // A client-made key equal to the mark's name is an ordinary member, written and sorted.
  Json forged = Json::parse(R"({"\u0000\u0001record": "v", "b": 1, "a": 2})");
  EXPECT_FALSE(http::IsRecord(forged));
  // The forged key sorts first because its leading byte is zero, and its control bytes are escaped
  // on output.
  EXPECT_EQ(WriteJson(forged), R"({"\u0000\u0001record":"v","a":2,"b":1})");
}

TEST(JsonWriter, StringEscaping) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
      // Each byte that does not start a well-formed sequence becomes one U+FFFD.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xE2\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // cut-off U+2028
  };
  // In the replacement cases, a sequence that is out of range, overlong or cut short yields one
  // U+FFFD per byte, because once its lead byte is refused each later byte is a lone continuation.
  // For example, the four-byte input above the Unicode range gives four replacements.
  for (const auto& c : cases) {
    EXPECT_EQ(WriteJson(Json(c.in)), c.out) << c.out;
  }
  // Keys are escaped the same way.
  EXPECT_EQ(WriteJson(Json{{"<k>", 1}}), R"({"\u003ck\u003e":1})");
}

TEST(JsonWriter, Scalars) {
  struct Case {
    Json in;
    std::string out;
  };
  // Integers print exactly across the full int64 and uint64 ranges. Doubles drop a trailing .0 and
  // keep the sign of -0. They print in plain notation from 1e-6 up to 1e20 and in exponent form
  // outside that span. NaN and infinity become null because JSON has no form for them.
  const Case cases[] = {
      {Json(nullptr), "null"},
      {Json(true), "true"},
      {Json(false), "false"},
      {Json(0), "0"},
      {Json(-42), "-42"},
      {Json(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {Json(1.5), "1.5"},
      {Json(0.1), "0.1"},
      {Json(3.0), "3"},
      {Json(-0.0), "-0"},
      {Json(123456789.0), "123456789"},
      {Json(1e20), "100000000000000000000"},
      {Json(1e21), "1e+21"},
      {Json(1.5e300), "1.5e+300"},
      {Json(0.000001), "0.000001"},
      {Json(1e-7), "1e-7"},
      {Json(-2.5e-7), "-2.5e-7"},
      {Json(1.2345e-10), "1.2345e-10"},
      {Json(std::nan("")), "null"},
      {Json(std::numeric_limits<double>::infinity()), "null"},
      {Json::object(), "{}"},
      {Json::array(), "[]"},
      {Json::array({1, "a", nullptr, Json::array()}), R"([1,"a",null,[]])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WriteJson(c.in), c.out) << c.out;
  }
}

TEST(JsonWriter, AppendsToBuffer) {
  std::string out = "x=";
  // AppendJson adds to the end of the buffer without clearing it, and sorts keys as WriteJson
  // does.
  http::AppendJson(out, Json{{"b", 1}, {"a", 2}});
  EXPECT_EQ(out, R"(x={"a":2,"b":1})");
}

// The streamed form of a value is the tree writer's text of it, separators and escapes included.
TEST(JsonWriter, StreamedTextEqualsTheTreeWriters) {
  const std::string odd = std::string("<\"\n\x01\xFF\xE2\x80\xA8", 8);
  std::string streamed;
  // JsonOut writes straight into the given string, so keys must be passed already in byte order,
  // the same order the tree writer sorts them into.
  http::JsonOut out(streamed);
  out.BeginObject();
  out.Key("a");
  out.BeginArray();
  out.BeginObject();
  out.EndObject();
  // Strings writes a whole array of strings; an empty list becomes [].
  out.Strings({});
  out.Strings({"x", odd});
  out.Null();
  out.EndArray();
  out.Key("b");
  out.Int(std::numeric_limits<int64_t>::min());
  out.Key("c\xC3\xA9");
  out.BeginObject();
  out.Key("");
  out.Bool(false);
  out.Key("t");
  out.Bool(true);
  out.EndObject();
  out.Key("d");
  out.String(odd);
  out.EndObject();

  Json tree = {{"a", Json::array({Json::object(), Json::array(), Json::array({"x", odd}), nullptr})},
               {"b", std::numeric_limits<int64_t>::min()},
               {"c\xC3\xA9", {{"", false}, {"t", true}}},
               {"d", odd}};
  EXPECT_EQ(streamed, WriteJson(tree));
}

#ifndef NDEBUG
// Only debug builds check key order, hence the NDEBUG guard. A key smaller than the one before it
// aborts with this message.
TEST(JsonWriterDeathTest, StreamedKeysOutOfOrderAreCaught) {
  EXPECT_DEATH(
      {
        std::string text;
        http::JsonOut out(text);
        out.BeginObject();
        out.Key("b");
        out.Int(1);
        out.Key("a");
      },
      "keys out of order");
}
#endif

TEST(ResponseHelpers, ErrorAndSuccess) {
  http::Response res;
  // Error sets the status, a body holding the message with null data, and the content type as the
  // only header.
  http::Error(res, 404, "Route not found: GET /nope");
  EXPECT_EQ(res.Status(), 404);
  EXPECT_EQ(res.Body(), R"({"message":"Route not found: GET /nope","data":null})");
  // Header lookup ignores the case of the name.
  EXPECT_EQ(res.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_TRUE(res.Written());
  EXPECT_EQ(res.Headers().size(), 1u);

  http::Response ok;
  http::Success(ok, Json{{"message", "success"}, {"data", Json::array()}});
  EXPECT_EQ(ok.Status(), 200);
  // Success answers 200 and sorts the keys of the plain object.
  EXPECT_EQ(ok.Body(), R"({"data":[],"message":"success"})");
  EXPECT_TRUE(ok.Written());
}
