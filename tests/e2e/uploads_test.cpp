/*
 * Drives a running server end to end through its two image endpoints: multipart uploads to
 * /api/upload/image, and URL or data-URL references sent to /api/upload/process. A database, a
 * server and a loopback HTTP server are started once in SetUpTestSuite and shared by every test.
 * The loopback server stands in for the remote host, and each test sets its reply per path. A
 * stored image is checked by matching the returned address against kStoredURL and then fetching it
 * back through the same server. The last test starts a second server without the private-address
 * setting and checks that its fetches stay away from local hosts.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/http_client.h"
#include "support/loopback_http.h"
#include "support/test_db.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Json = nlohmann::ordered_json;

// Multipart pieces and server options spelled out in full, so no member is left to a default by accident.
MultipartPart Field(std::string name, std::string value) { return {std::move(name), std::move(value), "", ""}; }
// Takes name, filename, data and type in that order, but fills MultipartPart as name, data,
// filename, type. Field above leaves filename and type empty for a plain value part.
MultipartPart FilePart(std::string name, std::string filename, std::string data, std::string type) {
  return {std::move(name), std::move(data), std::move(filename), std::move(type)};
}
// The remote images of these tests are served on loopback, which only this setting lets a fetch reach.
TestServer::Options ServerOptions(std::string dsn) {
  TestServer::Options options;
  options.dsn = std::move(dsn);
  options.env["IMAGE_FETCH_ALLOW_PRIVATE"] = "1";
  return options;
}

// 5 * 1024 * 1024 = 5242880 bytes. Cases put payloads at exactly this size, which is accepted, and
// at one byte over, which is refused for uploads and for remote fetches alike.
constexpr size_t kLimit = 5 * 1024 * 1024;

// Standard base64 with '=' padding, used to build data: URLs; each three-byte group becomes four
// alphabet characters. For the single byte 'M' (0x4D): n = 0x4D0000, n >> 18 = 19 gives 'T', (n >>
// 12) & 63 = 16 gives 'Q', and the two missing bytes give '==', so the result is "TQ==".
std::string Base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Each byte is widened through unsigned char first, so a value above 0x7F does not sign-extend
    // into the upper bits of n.
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    // A missing second or third input byte turns its output character into '=' instead of an
    // alphabet letter.
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

class UploadsTest : public ::testing::Test {
 protected:
  // Everything is created once for the suite and kept as raw pointers released from their owners,
  // so TearDownTestSuite must delete them. If the database cannot be created, the method returns
  // at once and leaves srv_, remote_, userID_ and token_ unset. SetUp then hands db_ to
  // TARNVEL_REQUIRE_DB before any test body runs.
  static void SetUpTestSuite() {
    db_ = TestDatabase::Create("uploads").release();
    if (db_ == nullptr) return;
    srv_ = TestServer::Start(ServerOptions(db_->Dsn())).release();
    remote_ = LoopbackHttp::Start().release();
    // The user is added before the token is requested, because Token takes that user's id.
    userID_ = db_->AddUser("uploader");
    token_ = srv_->Token(userID_, "uploader");
  }
  // Deletes in the reverse order of creation. Deleting a pointer that an early return left null
  // does nothing.
  static void TearDownTestSuite() {
    delete remote_;
    delete srv_;
    delete db_;
  }
  void SetUp() override { TARNVEL_REQUIRE_DB(db_); }

  // Sends one file part named field and always declares it as image/png. The refusal cases
  // therefore show that the file name, not the declared type, decides acceptance and the stored
  // extension.
  static HttpResponse UploadFile(const std::string& field, const std::string& filename, const std::string& data) {
    auto [body, type] = Multipart({FilePart(field, filename, data, "image/png")});
    return srv_->Request("POST", "/api/upload/image", body,
                         {{"Content-Type", type}, {"Authorization", "Bearer " + token_}});
  }
  // Sends an authenticated POST to the process endpoint. The Content-Type defaults to JSON and can
  // be overridden, so cases can send text/plain or a form body.
  static HttpResponse Process(const std::string& body, const std::string& contentType = "application/json") {
    return srv_->Request("POST", "/api/upload/process", body,
                         {{"Content-Type", contentType}, {"Authorization", "Bearer " + token_}});
  }
  // Wraps url as the only key of a JSON object, which is the shape the process endpoint reads.
  static HttpResponse ProcessURL(const std::string& url) { return Process(Json{{"url", url}}.dump()); }

  // The stored URL is served back by the static route with the same bytes.
  static void ExpectServed(const std::string& url, const std::string& bytes) {
    auto got = srv_->Get(url);
    EXPECT_EQ(got.status, 200) << url;
    // Compares with == rather than EXPECT_EQ, so a mismatch prints the two sizes instead of bodies
    // that can be 5 MiB long.
    EXPECT_TRUE(got.body == bytes) << url << " serves " << got.body.size() << " bytes, expected " << bytes.size();
  }

  static void ExpectError(const HttpResponse& res, int status, const std::string& message) {
    EXPECT_EQ(res.status, status) << res.body;
    // Stops the helper when the body is not JSON, so the comparison below never throws. An ASSERT
    // inside a helper returns only from the helper, not from the test.
    ASSERT_NO_THROW((void)res.Json()) << res.body;
    // Every refusal must be exactly a message plus a null data member.
    EXPECT_EQ(res.Json(), (Json{{"message", message}, {"data", nullptr}})) << res.body;
  }

  // Inline statics shared by every test in the suite. SetUpTestSuite sets them and the static
  // helpers read them.
  static inline TestDatabase* db_ = nullptr;
  static inline TestServer* srv_ = nullptr;
  static inline LoopbackHttp* remote_ = nullptr;
  static inline int64_t userID_ = 0;
  static inline std::string token_;
};

// A stored address looks like /uploads/images/, then 4 digits, 2 digits, 16 lowercase hex digits
// and an extension. Group 1 captures the extension with its dot, so a case can compare it exactly;
// for example, Photo.PNG gives ".PNG".
const std::regex kStoredURL("^/uploads/images/[0-9]{4}/[0-9]{2}/[0-9a-f]{16}(\\.[A-Za-z]+)$");

TEST_F(UploadsTest, UploadedImageIsStoredAndServedBack) {
  struct Case {
    std::string filename;
    std::string data;
    std::string ext;
  } cases[] = {
      {"Photo.PNG", TinyPng(), ".PNG"},  // the letter case of the name is kept
      {"cat.webp", "RIFF....WEBP", ".webp"},
      {"limit.jpg", std::string(kLimit, 'z'), ".jpg"},  // exactly 5 MiB still passes
  };
  // Each case uploads under the field name image. The data need not be a real image, as the short
  // webp payload shows.
  for (const auto& c : cases) {
    auto res = UploadFile("image", c.filename, c.data);
    ASSERT_EQ(res.status, 200) << c.filename << ": " << res.body;
    auto body = res.Json();
    // A success answer carries only the url key.
    ASSERT_EQ(body.size(), 1u);
    std::string url = body.at("url");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(url, m, kStoredURL)) << url;
    EXPECT_EQ(m[1], c.ext);
    ExpectServed(url, c.data);
  }
}

// The cases are built inside the array initializer, so every request is sent before any check
// runs. Each refusal must come back with its exact status and message.
TEST_F(UploadsTest, UploadRefusals) {
  // A plain value part named image, with no filename, must count as no file at all.
  auto [textBody, textType] = Multipart({Field("image", "not a file")});
  struct Case {
    std::string name;
    HttpResponse res;
    int status;
    std::string message;
  } cases[] = {
      {"no file part", srv_->Request("POST", "/api/upload/image", textBody,
                                     {{"Content-Type", textType}, {"Authorization", "Bearer " + token_}}),
       400, "请选择图片文件"},
      {"file under another name", UploadFile("picture", "a.png", TinyPng()), 400, "请选择图片文件"},
      {"not multipart", srv_->Request("POST", "/api/upload/image", "{\"image\":\"x\"}",
                                      {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token_}}),
       400, "请选择图片文件"},
      {"one byte over", UploadFile("image", "big.png", std::string(kLimit + 1, 'z')), 400, "图片大小不能超过5MB"},
      {"no extension", UploadFile("image", "image", TinyPng()), 400, "不支持的图片格式，仅支持 JPG、PNG、GIF、WebP"},
      {"svg", UploadFile("image", "logo.svg", "<svg/>"), 400, "不支持的图片格式，仅支持 JPG、PNG、GIF、WebP"},
      {"html", UploadFile("image", "page.png.html", "<html>"), 400, "不支持的图片格式，仅支持 JPG、PNG、GIF、WebP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectError(c.res, c.status, c.message);
  }

  // The same body that gave 400 with a token gives 401 without one, so the authorization check
  // decides first.
  auto anonymous = srv_->Request("POST", "/api/upload/image", textBody, {{"Content-Type", textType}});
  EXPECT_EQ(anonymous.status, 401);
}

TEST_F(UploadsTest, ProcessStoresDataURLs) {
  std::string png = TinyPng();
  struct Case {
    std::string header;
    std::string ext;
  } cases[] = {{"data:image/png;base64", ".png"}, {"data:image/bmp;base64", ".jpg"}, {"data:image/webp;base64", ".webp"}};
  // The extension follows the media type of the data URL. png and webp keep their own names, while
  // bmp is stored as .jpg. The stored bytes are exactly the decoded payload.
  for (const auto& c : cases) {
    auto res = ProcessURL(c.header + "," + Base64(png));
    ASSERT_EQ(res.status, 200) << res.body;
    std::string url = res.Json().at("url");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(url, m, kStoredURL)) << url;
    EXPECT_EQ(m[1], c.ext);
    ExpectServed(url, png);
  }
  // The body is JSON whatever the Content-Type says.
  auto plain = Process(Json{{"url", "data:image/gif;base64,R0lGODlh"}}.dump(), "text/plain");
  // Under text/plain the body is still read as JSON, and the stored file holds the decoded bytes
  // that ExpectServed compares against.
  ASSERT_EQ(plain.status, 200) << plain.body;
  ExpectServed(plain.Json().at("url"), "GIF89a");
}

// A malformed data URL fails with 500 and a chained message. A missing, non-string or unparsable
// url fails with 400. The comma cases show that the header and payload must be split by exactly
// one comma.
TEST_F(UploadsTest, ProcessAnswersForEveryKindOfReference) {
  struct Case {
    std::string name;
    HttpResponse res;
    int status;
    std::string message;
  } cases[] = {
      {"no comma", ProcessURL("data:image/png;base64"), 500,
       "处理图片失败: failed to save base64 image: invalid base64 format"},
      {"two commas", ProcessURL("data:image/png;base64,AAAA,AAAA"), 500,
       "处理图片失败: failed to save base64 image: invalid base64 format"},
      {"bad base64", ProcessURL("data:image/png;base64,AAA"), 500,
       "处理图片失败: failed to save base64 image: failed to decode base64: illegal base64 data at input byte 0"},
      {"form body", Process("url=data%3Aimage%2Fpng%3Bbase64%2CAAAA", "application/x-www-form-urlencoded"), 400,
       "请提供图片URL"},
      {"empty url", ProcessURL(""), 400, "请提供图片URL"},
      {"no url", Process("{}"), 400, "请提供图片URL"},
      {"number", Process("{\"url\": 5}"), 400, "请提供图片URL"},
      {"broken JSON", Process("{\"url\": "), 400, "请提供图片URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectError(c.res, c.status, c.message);
  }

  // References that are kept as they are.
  for (std::string kept : {"/uploads/images/2024/01/abc.png", "relative/picture.png", "ftp://example.com/a.png"}) {
    // Local paths, relative paths and non-HTTP schemes come back unchanged with status 200.
    auto res = ProcessURL(kept);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.Json(), (Json{{"url", kept}}));
  }
}

TEST_F(UploadsTest, ProcessFetchesRemoteImages) {
  std::string png = TinyPng();
  using Reply = LoopbackHttp::Reply;
  // The replies cover a direct image, a redirect to it, an image type on an .html address, a
  // non-image type, a body one byte over kLimit and a redirect to a file: URL.
  remote_->Set("/logo.png", Reply::Image(png));
  remote_->Set("/go", Reply::Redirect(302, "/logo.png"));
  remote_->Set("/page.html", Reply::Image("<b>hi</b>", "image/png"));
  remote_->Set("/text", Reply::Image("hello", "text/plain"));
  remote_->Set("/huge.png", Reply::Image(std::string(kLimit + 1, 'h')).Undeclared());
  remote_->Set("/to-file", Reply::Redirect(302, "file:///etc/passwd"));

  // Following the 302 from /go gives the same stored bytes and extension as fetching /logo.png
  // directly.
  for (std::string path : {"/logo.png", "/go"}) {
    auto res = ProcessURL(remote_->Url(path));
    ASSERT_EQ(res.status, 200) << res.body;
    std::string url = res.Json().at("url");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(url, m, kStoredURL)) << url;
    EXPECT_EQ(m[1], ".png");
    ExpectServed(url, png);
  }

  // An address ending in .html whose server claims an image is stored, and served, as an image.
  auto html = ProcessURL(remote_->Url("/page.html"));
  // Both the stored extension and the served Content-Type come from the remote reply's image/png,
  // not from the .html suffix of the address.
  ASSERT_EQ(html.status, 200);
  std::string stored = html.Json().at("url");
  EXPECT_TRUE(std::regex_match(stored, kStoredURL) && stored.ends_with(".png")) << stored;
  auto served = srv_->Get(stored);
  EXPECT_EQ(served.status, 200);
  EXPECT_TRUE(served.Header("content-type").starts_with("image/png")) << served.Header("content-type");

  // Failed downloads leave the address as it was.
  for (std::string path : {"/missing.png", "/text", "/huge.png", "/to-file"}) {
    // A 404 for the unset /missing.png, a text/plain reply, an oversized body and a redirect to a
    // file: URL each return 200 with the original address, so a failed fetch is never reported as
    // an error.
    auto res = ProcessURL(remote_->Url(path));
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_EQ(res.Json(), (Json{{"url", remote_->Url(path)}})) << path;
  }
}

// Puts a regular file where the uploads directory belongs, so creating that directory fails, then
// checks how both endpoints report the failure.
TEST_F(UploadsTest, DirectoryThatCannotBeMade) {
  fs::path uploads = fs::path(srv_->WorkDir()) / "uploads";
  fs::path away = fs::path(srv_->WorkDir()) / "uploads.away";
  bool existed = fs::exists(uploads);
  // An existing uploads directory, together with whatever earlier tests stored in it, is moved
  // aside and put back afterwards.
  if (existed) fs::rename(uploads, away);
  { std::ofstream(uploads) << "in the way"; }

  auto upload = UploadFile("image", "a.png", TinyPng());
  // AAAA is valid base64, so this request gets past decoding and reaches directory creation.
  auto process = ProcessURL("data:image/png;base64,AAAA");

  // The blocking file is removed and the directory restored before any check runs, so a failing
  // check cannot leave the shared work directory broken for later tests.
  fs::remove(uploads);
  if (existed) fs::rename(away, uploads);

  // The upload endpoint answers with its own fixed message. The process endpoint appends the
  // directory error text after a fixed prefix, so only that prefix is compared.
  ExpectError(upload, 500, "创建上传目录失败");
  EXPECT_EQ(process.status, 500);
  EXPECT_TRUE(process.Json().at("message").get<std::string>().starts_with(
      "处理图片失败: failed to save base64 image: failed to create upload directory: "))
      << process.body;
}

// With the default settings a fetch reaches only public addresses: the attack of a signed-in
// user reading a service on the server's own loopback gets its reference back and stores nothing.
TEST_F(UploadsTest, ProcessFetchesNothingInternalByDefault) {
  // A second server on the same database but without IMAGE_FETCH_ALLOW_PRIVATE, so the default
  // fetch rules apply. It lives only for this test.
  TestServer::Options options;
  options.dsn = db_->Dsn();
  auto guarded = TestServer::Start(options);
  ASSERT_TRUE(guarded);
  remote_->Set("/secret.png", LoopbackHttp::Reply::Image(TinyPng()));
  remote_->Set("/inside", LoopbackHttp::Reply::Redirect(302, "/secret.png"));
  // Every address built below points at the loopback server's port, whatever form its host takes.
  const int port = remote_->Port();

  std::vector<std::string> urls;
  // Several different spellings of a host, including a userinfo form. None of them may lead to a
  // request on the loopback server.
  for (const char* host : {"127.0.0.1", "2130706433", "0x7f.1", "127.1", "0177.0.0.1", "localhost", "images.localhost",
                           "[::1]", "[::ffff:127.0.0.1]", "0.0.0.0", "a@127.0.0.1"}) {
    urls.push_back(fmt::format("http://{}:{}/secret.png", host, port));
  }
  // The redirecting path covers the case where the first hop itself is local. /inside must never
  // be requested.
  urls.push_back(remote_->Url("/inside"));
  // The token is taken from the guarded server itself rather than reusing token_.
  const std::string token = guarded->Token(userID_, "uploader");
  for (const auto& url : urls) {
    auto res = guarded->PostJson("/api/upload/process", Json{{"url", url}}, token);
    EXPECT_EQ(res.status, 200) << url;
    EXPECT_EQ(res.Json(), (Json{{"url", url}})) << url;
  }
  // Zero request counts show that no request reached the loopback server, and the missing images
  // directory shows that nothing was stored.
  EXPECT_EQ(remote_->Requests("/secret.png"), 0u);
  EXPECT_EQ(remote_->Requests("/inside"), 0u);
  EXPECT_FALSE(fs::exists(fs::path(guarded->WorkDir()) / "uploads" / "images"));
}

}  // namespace
