// Hostile shapes for the request parsers: each is bounded, and refused once past its bound.
#include <gtest/gtest.h>

#include <string>

#include "http/binder.h"
#include "http/multipart.h"
#include "http/url.h"

using http::FieldType;
using http::Pairs;
using http::RecordSpec;
using http::Request;

namespace {

const RecordSpec kRecord{"ToolSubmitRequest",
                         {{"Name", "name", FieldType::Text, true}, {"Tags", "tags", FieldType::TextList}}};

Request Post(std::string contentType, std::string body) {
  return Request("POST", "/x", "", {{"Content-Type", std::move(contentType)}}, std::move(body));
}

std::string ErrorOf(const Result<http::Bound>& r) { return r ? "<bound>" : r.error().Text(); }

std::string Nested(size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

}  // namespace

TEST(JsonLimits, NestingDepth) {
  const std::string tooDeep = "json: nested deeper than 64 levels";
  struct Case {
    std::string body;
    std::string error;  // empty: binds
  };
  const Case cases[] = {
      // The top-level object is the first level.
      {R"({"name":"n","x":)" + Nested(63) + "}", ""},
      {R"({"name":"n","x":)" + Nested(64) + "}", tooDeep},
      {R"({"name":"n","tags":[)" + Nested(62) + "]}", "json: cannot unmarshal array into field ToolSubmitRequest.tags of type []string"},
      {R"({"name":"n","tags":[)" + Nested(63) + "]}", tooDeep},
      {Nested(64), "json: cannot unmarshal array into ToolSubmitRequest"},
      {Nested(65), tooDeep},
      // Depth counts objects too, and is refused before the rest of the body is even read.
      {Repeat(R"({"a":)", 65) + "1" + std::string(65, '}'), tooDeep},
      {std::string(1 << 20, '['), tooDeep},
      {std::string(1 << 20, '{'), "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while "
                                  "parsing object key - unexpected '{'; expected string literal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(http::BindJson(Post("application/json", c.body), kRecord)), c.error.empty() ? "<bound>" : c.error)
        << c.body.substr(0, 80);
  }
}

TEST(JsonLimits, ListFieldLength) {
  auto list = [](size_t n) {
    std::string body = R"({"name":"n","tags":[)";
    for (size_t i = 0; i < n; ++i) body += i == 0 ? "null" : ",\"t\"";
    return body + "]}";
  };
  auto full = http::BindJson(Post("application/json", list(http::kMaxListItems)), kRecord);
  ASSERT_TRUE(full) << full.error().Text();
  EXPECT_EQ(full->List("tags").size(), http::kMaxListItems);
  EXPECT_EQ(full->List("tags").front(), "");
  EXPECT_EQ(ErrorOf(http::BindJson(Post("application/json", list(http::kMaxListItems + 1)), kRecord)),
            "json: more than 1000 elements in field ToolSubmitRequest.tags");

  // Lists under keys the record does not have are skipped, not held, so they have no cap.
  std::string other = R"({"name":"n","other":[)" + Repeat("1,", 5000) + "1]}";
  EXPECT_EQ(ErrorOf(http::BindJson(Post("application/json", other), kRecord)), "<bound>");
}

TEST(JsonLimits, RepeatedKeysKeepTheLastValue) {
  // As when the object is read whole: the last value counts, even one that is null.
  auto bound = http::BindJson(Post("application/json", R"({"name":5,"name":"b","tags":["x"],"tags":null})"), kRecord);
  ASSERT_TRUE(bound) << bound.error().Text();
  EXPECT_EQ(bound->Text("name"), "b");
  EXPECT_FALSE(bound->Has("tags"));
  EXPECT_EQ(ErrorOf(http::BindJson(Post("application/json", R"({"name":"a","name":[]})"), kRecord)),
            "json: cannot unmarshal array into field ToolSubmitRequest.name of type string");
}

TEST(FormLimits, UrlEncodedFieldCount) {
  auto fields = [](size_t n) { return Repeat("tags=t&", n) + "name=n"; };
  auto atCap = http::ParseUrlEncoded(fields(http::kMaxFormPairs - 1));
  ASSERT_TRUE(atCap);
  EXPECT_EQ(atCap->size(), http::kMaxFormPairs);
  // Empty pieces are not fields; a field with a broken escape still counts.
  EXPECT_TRUE(http::ParseUrlEncoded(std::string(100000, '&') + fields(http::kMaxFormPairs - 1)));
  EXPECT_FALSE(http::ParseUrlEncoded(fields(http::kMaxFormPairs - 1) + "&bad=%zz"));

  auto over = http::ParseUrlEncoded(fields(http::kMaxFormPairs));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Text(), "url-encoded: more than 1000 fields");
  // Every reader of a form body refuses it.
  const std::string body = fields(http::kMaxFormPairs);
  EXPECT_EQ(ErrorOf(http::Bind(Post("application/x-www-form-urlencoded", body), kRecord)), over.error().Text());
  EXPECT_FALSE(http::ParseForm(Post("text/plain", body)));
  // A query with too many fields reads as empty; the pipeline refuses it before any handler.
  Request get("GET", "/x", body, {}, "");
  EXPECT_TRUE(get.QueryPairs().empty());
}

namespace {

std::string PartWithHeader(std::string_view header, std::string_view value = "v") {
  return "--B\r\n" + std::string(header) + "\r\n\r\n" + std::string(value) + "\r\n";
}

std::string ParseError(const std::string& body) {
  auto form = http::ParseMultipart(body, "B");
  return form ? "<parsed>" : form.error().Text();
}

}  // namespace

TEST(MultipartLimits, PartsPerBody) {
  const std::string part = PartWithHeader("Content-Disposition: form-data; name=\"tags\"");
  auto full = http::ParseMultipart(Repeat(part, http::kMaxMultipartParts) + "--B--\r\n", "B");
  ASSERT_TRUE(full) << full.error().Text();
  EXPECT_EQ(full->values.size(), http::kMaxMultipartParts);
  // Parts without a name count too: each one is work.
  EXPECT_EQ(ParseError(Repeat(part, http::kMaxMultipartParts) + PartWithHeader("X-Other: 1") + "--B--\r\n"),
            "multipart: more than 1000 parts");
}

TEST(MultipartLimits, ParametersPerHeader) {
  auto disposition = [](size_t params) {
    std::string header = "Content-Disposition: form-data; name=\"a\"";
    for (size_t i = 1; i < params; ++i) header += "; p" + std::to_string(i) + "=x";
    return header;
  };
  auto atCap = http::ParseMultipart(PartWithHeader(disposition(http::kMaxMediaTypeParams)) + "--B--", "B");
  ASSERT_TRUE(atCap) << atCap.error().Text();
  EXPECT_EQ(atCap->First("a"), "v");
  EXPECT_EQ(ParseError(PartWithHeader(disposition(http::kMaxMediaTypeParams + 1)) + "--B--"),
            "multipart: too many parameters in a part header");
  // The request's own Content-Type is held to the same bound.
  http::MediaType media;
  std::string contentType = "multipart/form-data; boundary=B";
  for (size_t i = 1; i < http::kMaxMediaTypeParams; ++i) contentType += "; p" + std::to_string(i) + "=x";
  EXPECT_TRUE(http::ParseMediaType(contentType, media));
  EXPECT_FALSE(http::ParseMediaType(contentType + "; last=x", media));
  EXPECT_EQ(ErrorOf(http::Bind(Post(contentType + "; last=x", ""), kRecord)), "multipart: malformed Content-Type");
}

TEST(MultipartLimits, HeaderBlockLength) {
  const std::string start = "Content-Disposition: form-data; name=\"a\"\r\nX-Pad: ";
  // The block holds the header lines with their line ends, up to the blank line.
  const size_t fill = http::kMaxPartHeaderBytes - start.size() - 2;
  auto atCap = http::ParseMultipart(PartWithHeader(start + std::string(fill, 'x')) + "--B--", "B");
  ASSERT_TRUE(atCap) << atCap.error().Text();
  EXPECT_EQ(atCap->First("a"), "v");
  EXPECT_EQ(ParseError(PartWithHeader(start + std::string(fill + 1, 'x')) + "--B--"), "multipart: part header too long");
  // A body that ends inside a short header block is still the old failure.
  EXPECT_EQ(ParseError("--B\r\nContent-Disposition: form-data; name=\"a\"\r\n"), "multipart: unexpected end of part headers");

  // 20,000 parameters in one header are refused after reading a bounded window of them.
  std::string many = "Content-Disposition: form-data; name=\"a\"" + Repeat("; p=x", 20000);
  EXPECT_EQ(ParseError(PartWithHeader(many) + "--B--"), "multipart: part header too long");
}

TEST(RequestText, ControlCharacters) {
  struct Case {
    std::string text;
    bool path;   // HasControlCharacter
    bool query;  // QueryHasControlCharacter, reading the text as a raw query
  };
  const Case cases[] = {
      {"/tools/1", false, false},
      {"/\xE4\xB8\xAD/a b", false, false},
      {std::string("/a\0b", 4), true, true},
      {"/a\r\nb", true, true},
      {"/a\tb", true, true},
      {"/a\x1f", true, true},
      {"/a\x7f", true, true},
      {"k=%0d%0a", false, true},
      {"k=%7F", false, true},
      {"k=%1f&x=1", false, true},
      {"k=%20%7e%e4%b8%ad+x", false, false},
      {"k=%0", false, false},
      {"k=%zz%0A", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::HasControlCharacter(c.text), c.path) << c.text;
    EXPECT_EQ(http::QueryHasControlCharacter(c.text), c.query) << c.text;
  }
}
