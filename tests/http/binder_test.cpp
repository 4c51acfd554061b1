/*
 * Unit checks for the request binder. http::Bind fills a bound record from a Request according to
 * a RecordSpec, and http::ParseForm and http::ParseUrlEncoded expose the form parsing beneath it.
 * Bind picks its source by method and Content-Type: JSON bodies are decoded, GET reads only the
 * query, URL-encoded or missing types merge the body over the query, and multipart reads the parts
 * and ignores the query. After decoding, each field's rules are checked, and every failure becomes
 * one validation line, joined by newlines in spec order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/binder.h"

using http::FieldType;
using http::Pairs;
using http::RecordSpec;
using http::Request;

namespace {

// Each field lists the record field name, the key, the type, then optional flags. Here the fourth
// flag is required, the fifth adds the email check and the sixth is the minimum length, as the
// Rules errors show.
const RecordSpec kRegister{"RegisterRequest",
                           {{"Username", "username", FieldType::Text, true},
                            {"Email", "email", FieldType::Text, true, true},
                            {"Password", "password", FieldType::Text, true, false, 6}}};

const RecordSpec kTool{"ToolSubmitRequest",
                       {{"Name", "name", FieldType::Text, true},
                        {"Tags", "tags", FieldType::TextList, true},
                        {"Images", "images", FieldType::TextList},
                        {"ToolType", "type", FieldType::Text}}};

const RecordSpec kCourse{"CourseSubmitRequest",
                         {{"Name", "name", FieldType::Text, true},
                          {"Credit", "credit", FieldType::Int},
                          {"Teacher", "teacher", FieldType::TextList}}};

const RecordSpec kUpload{"CourseUploadRequest",
                         {{"File", "file", FieldType::Text}, {"Description", "description", FieldType::Text, true}}};

// Builds a request on path /x. An empty contentType leaves the header out entirely, which the
// no-type form case relies on.
Request Make(std::string method, std::string contentType, std::string body, std::string query = {}) {
  Pairs headers;
  if (!contentType.empty()) headers.emplace_back("Content-Type", contentType);
  return Request(std::move(method), "/x", std::move(query), std::move(headers), std::move(body));
}

Request Json(std::string body) { return Make("POST", "application/json", std::move(body)); }

// Flattens a result to one comparable string: "<bound>" on success, otherwise the error text.
std::string ErrorOf(const Result<http::Bound>& r) { return r ? "<bound>" : r.error().Text(); }

// Renders one validation failure in the format Bind reports, naming the record field (not its key)
// and the failing tag.
std::string Line(std::string_view record, std::string_view field, std::string_view tag) {
  return "Key: '" + std::string(record) + "." + std::string(field) + "' Error:Field validation for '" +
         std::string(field) + "' failed on the '" + std::string(tag) + "' tag";
}

}  // namespace

// The media type matches regardless of letter case and with parameters after it. Keys outside the
// spec, such as extra, are ignored.
TEST(BindJson, BindsFieldsAndIgnoresUnknownKeys) {
  auto bound = http::Bind(
      Make("POST", "Application/JSON; charset=utf-8",
           R"({"name":"vim","tags":["a",null,""],"extra":{"x":1},"credit":5,"teacher":["t"]})"),
      kCourse);
  ASSERT_TRUE(bound) << bound.error().Text();
  EXPECT_EQ(bound->Text("name"), "vim");
  EXPECT_EQ(bound->Int("credit"), 5);
  EXPECT_EQ(bound->List("teacher"), std::vector<std::string>{"t"});

  auto tool = http::Bind(Json(R"({"name":"vim","tags":["a",null,""],"type":null})"), kTool);
  ASSERT_TRUE(tool);
  // A null element in a string list binds as an empty string, so the list keeps all three entries.
  EXPECT_EQ(tool->List("tags"), (std::vector<std::string>{"a", "", ""}));
  // A key set to null leaves the field absent, just like a missing key.
  EXPECT_FALSE(tool->Has("type"));
  EXPECT_FALSE(tool->Has("images"));
}

TEST(BindJson, DecodeFailures) {
  struct Case {
    const RecordSpec* recordSpec;
    std::string body;
    std::string error;  // exact text; empty means "the decoder's description"
  };
  // An empty or blank body reports EOF, and text that is not JSON reports a parse error, which is
  // checked by substring. A non-object top level, or a value of the wrong JSON type, names the
  // record, the key and the target type. 2.5, "3" and a number above the int64 range are all
  // refused for an int.
  const Case cases[] = {
      {&kTool, "", "EOF"},
      {&kTool, " \n", "EOF"},
      {&kTool, "{\"name\":", ""},
      {&kTool, "name=x", ""},
      {&kTool, "[]", "json: cannot unmarshal array into ToolSubmitRequest"},
      {&kTool, "\"x\"", "json: cannot unmarshal string into ToolSubmitRequest"},
      {&kTool, R"({"name":5,"tags":[]})", "json: cannot unmarshal number into field ToolSubmitRequest.name of type string"},
      {&kTool, R"({"name":"n","tags":"a"})",
       "json: cannot unmarshal string into field ToolSubmitRequest.tags of type []string"},
      {&kTool, R"({"name":"n","tags":["a",1]})",
       "json: cannot unmarshal number into field ToolSubmitRequest.tags of type []string"},
      {&kTool, R"({"name":"n","tags":{}})",
       "json: cannot unmarshal object into field ToolSubmitRequest.tags of type []string"},
      {&kCourse, R"({"name":"n","credit":2.5})",
       "json: cannot unmarshal number into field CourseSubmitRequest.credit of type int"},
      {&kCourse, R"({"name":"n","credit":"3"})",
       "json: cannot unmarshal string into field CourseSubmitRequest.credit of type int"},
      {&kCourse, R"({"name":"n","credit":18446744073709551615})",
       "json: cannot unmarshal number into field CourseSubmitRequest.credit of type int"},
      {&kCourse, R"({"name":true})", "json: cannot unmarshal bool into field CourseSubmitRequest.name of type string"},
  };
  for (const auto& c : cases) {
    auto bound = http::Bind(Json(c.body), *c.recordSpec);
    ASSERT_FALSE(bound) << c.body;
    if (c.error.empty()) {
      EXPECT_NE(bound.error().Text().find("parse error"), std::string::npos) << bound.error().Text();
    } else {
      EXPECT_EQ(bound.error().Text(), c.error) << c.body;
    }
  }
}

TEST(BindJson, Rules) {
  struct Case {
    const RecordSpec* recordSpec;
    std::string body;
    std::string error;  // empty: binds
  };
  const std::string allRegister = Line("RegisterRequest", "Username", "required") + "\n" +
                                  Line("RegisterRequest", "Email", "required") + "\n" +
                                  Line("RegisterRequest", "Password", "required");
  // Failures on several fields are all reported, one line each. A body of null binds like {}, and
  // explicit nulls count as missing. An empty string fails required, while an empty list passes it
  // and a null list fails it. The two non-ASCII passwords carry 18 and 15 bytes, both above six,
  // yet the shorter one fails min.
  const Case cases[] = {
      {&kRegister, R"({"username":"u","email":"u@example.com","password":"secret"})", ""},
      {&kRegister, "{}", allRegister},
      {&kRegister, "null", allRegister},
      {&kRegister, R"({"username":null,"email":null,"password":null})", allRegister},
      {&kRegister, R"({"username":"u","email":"not-an-address","password":"12345"})",
       Line("RegisterRequest", "Email", "email") + "\n" + Line("RegisterRequest", "Password", "min")},
      // min counts characters, not bytes
      {&kRegister, "{\"username\":\"u\",\"email\":\"a@b.cn\",\"password\":\"\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86\xE7\xA0\x81\"}", ""},
      {&kRegister, "{\"username\":\"u\",\"email\":\"a@b.cn\",\"password\":\"\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86\"}",
       Line("RegisterRequest", "Password", "min")},
      {&kTool, R"({"name":"n","tags":[]})", ""},  // an empty list is present
      {&kTool, R"({"name":"","tags":null})",
       Line("ToolSubmitRequest", "Name", "required") + "\n" + Line("ToolSubmitRequest", "Tags", "required")},
      {&kCourse, R"({"name":"n","credit":0})", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(http::Bind(Json(c.body), *c.recordSpec)), c.error.empty() ? "<bound>" : c.error) << c.body;
  }
}

// Each address goes into an otherwise valid register body, escaped by nlohmann::json, so only the
// email rule decides. A trailing dot on the domain is accepted. A dotless domain, an empty side,
// blanks, leading or doubled dots, a hyphen-led label, a top label with digits and a doubled @ are
// all refused.
TEST(Binder, EmailAddresses) {
  struct Case {
    std::string address;
    bool ok;
  };
  const Case cases[] = {
      {"user@example.com", true},      {"first.last+tag@mail.example.co", true},
      {"o'neil@x-y.org", true},        {"\xE7\x94\xA8\xE6\x88\xB7@example.cn", true},
      {"user@example.com.", true},     {"user@localhost", false},
      {"user@", false},                {"@example.com", false},
      {"user example@x.com", false},   {"user@exa mple.com", false},
      {".user@example.com", false},    {"us..er@example.com", false},
      {"user@-example.com", false},    {"user@example.c0m1", false},
      {"user@@example.com", false},    {"", false},
  };
  for (const auto& c : cases) {
    std::string body = R"({"username":"u","password":"secret","email":)" + nlohmann::json(c.address).dump() + "}";
    auto bound = http::Bind(Json(body), kRegister);
    EXPECT_EQ(bool(bound), c.ok) << c.address;
  }
}

// Body values override query values key by key, and Text takes the first of repeated values. Keys
// absent from the body, such as type and images, come from the query. Both sources decode + as a
// blank and percent escapes as bytes.
TEST(BindForm, UrlEncodedBodyWinsOverQuery) {
  auto bound = http::Bind(Make("POST", "application/x-www-form-urlencoded",
                               "name=body+name&name=second&tags=a&tags=b", "name=query&tags=q&type=t%26x&images=i"),
                          kTool);
  ASSERT_TRUE(bound) << bound.error().Text();
  EXPECT_EQ(bound->Text("name"), "body name");
  EXPECT_EQ(bound->List("tags"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(bound->Text("type"), "t&x");                          // only in the query
  EXPECT_EQ(bound->List("images"), std::vector<std::string>{"i"});  // only in the query

  // No Content-Type at all takes the same path.
  auto none = http::Bind(Make("PUT", "", "name=n&tags="), kTool);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->List("tags"), std::vector<std::string>{""});  // one empty value is present

  // A missing key, unlike an empty value, fails required.
  EXPECT_EQ(ErrorOf(http::Bind(Make("POST", "application/x-www-form-urlencoded", "name=n"), kTool)),
            Line("ToolSubmitRequest", "Tags", "required"));
}

// For GET the body is never read, whatever its Content-Type, so the query supplies every field.
// With only a body, both required fields fail.
TEST(BindForm, GetReadsOnlyTheQuery) {
  auto bound = http::Bind(Make("GET", "application/json", R"({"name":"json"})", "name=q&tags=a&tags=b"), kTool);
  ASSERT_TRUE(bound) << bound.error().Text();
  EXPECT_EQ(bound->Text("name"), "q");
  EXPECT_EQ(bound->List("tags"), (std::vector<std::string>{"a", "b"}));

  EXPECT_EQ(ErrorOf(http::Bind(Make("GET", "application/x-www-form-urlencoded", "name=b&tags=x"), kTool)),
            Line("ToolSubmitRequest", "Name", "required") + "\n" + Line("ToolSubmitRequest", "Tags", "required"));
}

TEST(BindForm, IntegerFields) {
  struct Case {
    std::string body;
    std::string error;
    int64_t credit = 0;
  };
  // Form values must be whole signed decimals within int64, and %2B decodes to an accepted leading
  // plus. An empty or missing value binds as 0. The error text quotes the raw value and names the
  // key.
  const Case cases[] = {
      {"name=n&credit=4", "", 4},
      {"name=n&credit=-3", "", -3},
      {"name=n&credit=%2B3", "", 3},
      {"name=n&credit=", "", 0},
      {"name=n", "", 0},
      {"name=n&credit=abc", "invalid integer value \"abc\" for field credit"},
      {"name=n&credit=1.5", "invalid integer value \"1.5\" for field credit"},
      {"name=n&credit=99999999999999999999", "invalid integer value \"99999999999999999999\" for field credit"},
  };
  for (const auto& c : cases) {
    auto bound = http::Bind(Make("POST", "application/x-www-form-urlencoded", c.body), kCourse);
    if (c.error.empty()) {
      ASSERT_TRUE(bound) << c.body << ": " << bound.error().Text();
      EXPECT_EQ(bound->Int("credit"), c.credit) << c.body;
    } else {
      EXPECT_EQ(ErrorOf(bound), c.error);
    }
  }
}

namespace {

using namespace std::string_literals;

// A multipart body that exercises the parser's edge rules: a preamble and an epilogue, a value
// containing --XyZ with no line end after it, a lower-case header with an unquoted name, an empty
// value, a Content-Disposition folded onto a second line, a filename with a directory and escaped
// quotes, and file data holding CR, LF and NUL bytes.
const std::string kCrlfBody =
    "preamble text\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"name\"\r\n"
    "\r\n"
    "Vim\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"teacher\"\r\n"
    "\r\n"
    "Ann\r\nsecond line\r\n--XyZnot-a-delimiter\r\n"
    "--XyZ\r\n"
    "content-disposition: form-data; name=teacher\r\n"
    "\r\n"
    "\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data;\r\n name=\"pic\"; filename=\"C:/tmp/\\\"odd\\\".png\"\r\n"
    "Content-Type: image/png\r\n"
    "\r\n"
    "\x89PNG\r\n\x00\x01\r\n"
    "--XyZ--\r\n"
    "epilogue\r\n"s;

// Wraps a body as a multipart POST whose default boundary XyZ matches kCrlfBody.
Request Multipart(std::string body, std::string contentType = "multipart/form-data; boundary=XyZ",
                  std::string query = {}) {
  return Make("POST", std::move(contentType), std::move(body), std::move(query));
}

}  // namespace

TEST(BindMultipart, ParsesPartsFilesAndIgnoresQuery) {
  auto form = http::ParseForm(Multipart(kCrlfBody));
  ASSERT_TRUE(form) << form.error().Text();
  EXPECT_EQ(form->First("name"), "Vim");
  // The line end before each delimiter belongs to the delimiter, so Ann's value keeps its inner
  // CRLFs but no trailing one. The empty teacher part yields "".
  EXPECT_EQ(form->All("teacher"), (std::vector<std::string>{"Ann\r\nsecond line\r\n--XyZnot-a-delimiter", ""}));
  const http::FormFile* pic = form->FirstFile("pic");
  ASSERT_NE(pic, nullptr);
  // Only the part after the last / is kept, and its backslash-escaped quotes are unescaped.
  EXPECT_EQ(pic->filename, "\"odd\".png");
  EXPECT_EQ(pic->contentType, "image/png");
  // Built with an explicit length of 8 because the data holds a NUL byte that would end a plain C
  // string.
  EXPECT_EQ(pic->data, std::string("\x89PNG\r\n\x00\x01", 8));
  // Values and files are looked up separately: a value name has no file, and a file name has no
  // value.
  EXPECT_EQ(form->FirstFile("name"), nullptr);
  EXPECT_FALSE(form->First("pic"));

  // The query's name and credit are both ignored for multipart, so credit stays 0 and name comes
  // from the part.
  auto bound = http::Bind(Multipart(kCrlfBody, "multipart/form-data; boundary=XyZ", "name=query&credit=9"), kCourse);
  ASSERT_TRUE(bound) << bound.error().Text();
  EXPECT_EQ(bound->Text("name"), "Vim");
  EXPECT_EQ(bound->Int("credit"), 0);
  EXPECT_EQ(bound->List("teacher").size(), 2u);
}

TEST(BindMultipart, BoundaryFormsAndLineEnds) {
  // Quoted boundary with a blank, bare LF line ends, an empty part right before the delimiter.
  std::string body =
      "--a b\n"
      "Content-Disposition: form-data; name=\"description\"\n"
      "\n"
      "d\n"
      "--a b\n"
      "Content-Disposition: form-data; name=\"file\"\n"
      "\n"
      "--a b--";
  // The boundary is read from a quoted parameter that follows another parameter. The closing
  // delimiter may end the body with no line end after it.
  auto bound = http::Bind(Multipart(body, "multipart/form-data; charset=utf-8; boundary=\"a b\""), kUpload);
  ASSERT_TRUE(bound) << bound.error().Text();
  EXPECT_EQ(bound->Text("description"), "d");
  // The empty part still counts as present, so Has is true while Text is empty.
  EXPECT_TRUE(bound->Has("file"));
  EXPECT_EQ(bound->Text("file"), "");
}

TEST(BindMultipart, Failures) {
  // filePart sends a real file under file, which is a Text field in kUpload. otherFile sends its
  // file under image, a key kUpload does not name.
  const std::string filePart =
      "--B\r\nContent-Disposition: form-data; name=\"description\"\r\n\r\nd\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"notes.pdf\"\r\n\r\n%PDF\r\n--B--\r\n";
  const std::string otherFile =
      "--B\r\nContent-Disposition: form-data; name=\"description\"\r\n\r\nd\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n\r\nPNG\r\n--B--\r\n";
  struct Case {
    std::string contentType;
    std::string body;
    std::string error;  // empty: binds
  };
  // Each structural fault has its own message: no boundary parameter, an unclosed quote, no
  // opening delimiter, no closing delimiter, headers cut off before their blank line, and a header
  // line without a colon. A body with only the closing delimiter has no parts, so only the
  // required rule fails.
  const Case cases[] = {
      {"multipart/form-data; boundary=B", filePart, "multipart: field file is a file"},
      {"multipart/form-data; boundary=B", otherFile, ""},  // files on other names are not the record's business
      {"multipart/form-data", otherFile, "multipart: no boundary in Content-Type"},
      {"multipart/form-data; boundary=\"B", otherFile, "multipart: malformed Content-Type"},
      {"multipart/form-data; boundary=B", "", "multipart: no opening boundary"},
      {"multipart/form-data; boundary=B", "--B\r\nContent-Disposition: form-data; name=\"description\"\r\n\r\nd",
       "multipart: missing closing boundary"},
      {"multipart/form-data; boundary=B", "--B\r\nContent-Disposition: form-data; name=\"description\"\r\n",
       "multipart: unexpected end of part headers"},
      {"multipart/form-data; boundary=B", "--B\r\nno colon here\r\n\r\nx\r\n--B--",
       "multipart: malformed part header"},
      {"multipart/form-data; boundary=B", "--B--\r\n",
       Line("CourseUploadRequest", "Description", "required")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(http::Bind(Multipart(c.body, c.contentType), kUpload)), c.error.empty() ? "<bound>" : c.error)
        << c.contentType << " | " << c.body;
  }
}

TEST(ParseForm, NonMultipartBodyIsUrlEncoded) {
  // ParseForm reads a non-multipart body as URL-encoded even under text/plain, keeps repeated keys
  // in order and leaves the query out.
  auto form = http::ParseForm(Make("POST", "text/plain", "a=1&b=2&a=3", "q=ignored"));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->All("a"), (std::vector<std::string>{"1", "3"}));
  EXPECT_FALSE(form->First("q"));
  EXPECT_TRUE(form->files.empty());
}

TEST(ParseUrlEncoded, Pairs) {
  struct Case {
    std::string in;
    Pairs out;
  };
  // Pairs keep input order and duplicates. A segment without = gives an empty value, and one
  // starting with = gives an empty key. Empty segments are dropped, and hex escapes accept either
  // case. A pair with a bad, short or trailing % escape is dropped whole. ; does not separate
  // pairs, and only the first = splits a pair.
  const Case cases[] = {
      {"", {}},
      {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"a+b=c+d%20e", {{"a b", "c d e"}}},
      {"k&=v&x=", {{"k", ""}, {"", "v"}, {"x", ""}}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"%e4%B8%AD=%3D%26", {{"\xE4\xB8\xAD", "=&"}}},
      {"bad=%zz&ok=1&short=%4&tail=%", {{"ok", "1"}}},
      {"a=1;b=2", {{"a", "1;b=2"}}},
      {"e=a=b", {{"e", "a=b"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::ParseUrlEncoded(c.in), c.out) << c.in;
  }
}
