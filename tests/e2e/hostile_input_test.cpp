// Requests an attacker would send: each is refused with a plain answer, stores nothing, and
// costs the server no more than a small multiple of its own size.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/server_suite.h"
#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using namespace testing_support;
using Json = nlohmann::ordered_json;

// The exact body expected from every refusal in the link-scheme and body-cost tests, so a test
// also fails if a refusal comes from a different check with a different message.
constexpr const char* kInvalid = R"({"message":"Invalid request data","data":null})";

// Reserves the full length first, so the string is allocated once; a count of zero gives an empty
// string.
std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// {"k0":0,"k1":0,...}: an object whose members a tree would have to keep apart.
std::string DistinctKeys(size_t size) {
  // Appends members until the length reaches `size`, so the result can run past it by part of a
  // member. For size 10: "{" plus "k0":0, is 8 bytes, one more member makes 15, and the closing
  // brace replaces the last comma.
  std::string out = "{";
  for (size_t i = 0; out.size() < size; ++i) out += fmt::format(R"("k{}":0,)", i);
  out.back() = '}';
  return out;
}

// Peak resident memory of a process so far, in bytes.
size_t PeakMemory(int pid) {
  // Returns 0 when the status file cannot be read or has no VmHWM line.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The rest of the line is spaces, a count and "kB": stoull skips the spaces and stops at the
    // unit, and the kibibytes are scaled to bytes.
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

class HostileInput : public ServerSuite<HostileInput> {
 public:
  static constexpr const char* kDatabase = "hostile";

 protected:
  // The base suite runs first so that db_ and srv_ exist; without a database nothing is seeded.
  // Course 1 is the target of the /course/1/resources cases.
  static void SetUpTestSuite() {
    ServerSuite::SetUpTestSuite();
    if (db_ == nullptr) return;
    alice_ = db_->AddUser("alice");
    db_->Exec(
        "INSERT INTO courses (course_id, resource_type, name, created_at, updated_at) "
        "VALUES (1, 'course', 'Algorithms', NOW(), NOW())");
  }
  void SetUp() override { TARNVEL_REQUIRE_DB(db_); }

  // Each call asks the server for a fresh token for alice.
  static std::string Token() { return srv_->Token(alice_, "alice"); }
  static HttpResponse Send(std::string_view method, std::string_view path, std::string_view body,
                           std::string contentType) {
    // Every request is authenticated as alice, so a 400 comes from input checks rather than a
    // missing login.
    return srv_->Request(method, path, body, {{"Content-Type", std::move(contentType)}, {"Authorization", "Bearer " + Token()}});
  }

  // Everything the refused requests below could have written.
  static std::string Stored() {
    // A null column prints as "<null>", so a column changing from null to empty still changes the
    // snapshot; resource_link nulls print as empty.
    std::string out;
    for (const char* table : {"tools", "tool_images", "projects", "project_images", "courses", "course_resources_web",
                              "course_resources_upload", "course_contributors"}) {
      out += fmt::format("{}={} ", table, db_->QueryInt(fmt::format("SELECT COUNT(*) FROM {}", table)));
    }
    for (const auto& row : db_->Query("SELECT avatar, face_photo FROM users ORDER BY id")) {
      for (const auto& v : row) out += v.value_or("<null>") + " ";
    }
    for (const auto& row : db_->Query("SELECT resource_link FROM tools ORDER BY resource_id")) out += row[0].value_or("") + " ";
    return out;
  }

  static inline int64_t alice_ = 0;
};

TEST_F(HostileInput, ControlCharactersInPathOrQueryAreRefusedBeforeRouting) {
  const std::string path = R"({"message":"invalid characters in request path","data":null})";
  const std::string query = R"({"message":"invalid characters in request query","data":null})";
  struct Case {
    const char* method;
    std::string target;
    std::string body;
  } cases[] = {
      // Would have been a trailing-slash redirect carrying a forged header line.
      {"GET", "/tools/x%0d%0aSet-Cookie:%20pwn=1/", path},
      {"POST", "/course/x%0aSet-Cookie:%20pwn=1/collections/", path},
      {"GET", "/auth/login%00", path},
      {"GET", "/uploads/a%0a.png", path},
      {"GET", "/tools/x%7f", path},
      {"GET", "/tools/x%09y", path},
      {"OPTIONS", "/auth/login%0d", path},
      {"GET", "/course/?x=%0d%0aSet-Cookie:%20pwn=1", query},
      {"GET", "/tools/profile?keyword=a%00b", query},
      {"GET", "/tools/search?keyword=%1b%5b31m", query},
      {"GET", "/tools/profile?" + Repeat("tag=a&", 1000) + "tag=b",
       R"({"message":"too many query parameters","data":null})"},
  };
  for (const auto& c : cases) {
    // The last target is over 6000 bytes, so only its head is traced.
    SCOPED_TRACE(c.target.substr(0, 60));
    auto res = srv_->Request(c.method, c.target, {}, {{"Origin", "http://localhost:3000"}});
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, c.body);
    EXPECT_EQ(res.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_FALSE(res.HasHeader("location"));
    EXPECT_FALSE(res.HasHeader("set-cookie"));
  }
  // Harmless escapes still route as before.
  EXPECT_EQ(srv_->Get("/course/?keyword=%E4%B8%AD+x").status, 301);
  // 999 repeats plus the final tag=b make exactly 1000 parameters, which are accepted; the refused
  // case above has 1001.
  EXPECT_EQ(srv_->Get("/tools/profile?" + Repeat("tag=a&", 999) + "tag=b").status, 200);

  // The access log shows the path on its own line, escaped.
  ASSERT_TRUE(srv_->WaitForLog(R"("/tools/x\r\nSet-Cookie: pwn=1/")"));
  for (const auto* log : {"out", "err"}) {
    // Both streams are searched because the line could reach either one.
    std::string text = std::string(log) == "out" ? srv_->Stdout() : srv_->Stderr();
    EXPECT_EQ(text.find("\nSet-Cookie"), std::string::npos) << log;
  }
}

TEST_F(HostileInput, LogLinesEscapeWhatClientsSend) {
  auto res = srv_->PostJson("/auth/login", {{"username_or_email", "mallory\n2024/01/01 00:00:00 admin logged in"},
                                            {"password", "x"}});
  // Only success is ruled out: the wrong password may be answered with any status.
  EXPECT_NE(res.status, 200);
  // The doubled backslash matches the two-character escape \n, showing the username stayed on one
  // log line.
  ASSERT_TRUE(srv_->WaitForLog("Login attempt: username_or_email=mallory\\n2024/01/01 00:00:00 admin logged in"));
  EXPECT_EQ(srv_->Stderr().find("\n2024/01/01 00:00:00 admin"), std::string::npos);
}

TEST_F(HostileInput, LinkSchemesBrowsersWouldRunAreRefused) {
  auto tool = Json{{"name", "Vim"},       {"link", "https://vim.org"}, {"description", "d"},
                   {"description_detail", "dd"}, {"catagory", "editor"}, {"tags", {"cli"}}};
  // A real tool is submitted first so that the PUT cases below address an existing resource and
  // fail only on the link.
  auto submitted = srv_->Send("POST", "/tools/submit", tool, Token());
  ASSERT_EQ(submitted.status, 200) << submitted.body;
  const std::string toolPath = fmt::format("/tools/{}", submitted.Json()["data"]["resourceId"].get<int64_t>());
  auto project = Json{{"name", "P"}, {"description", "d"}, {"detail", "dd"}, {"techStack", {"C++"}}, {"catagory", "c"}};

  // The body is taken by value, so tool and project stay unchanged for the other cases.
  auto with = [](Json body, const char* key, Json value) {
    body[key] = std::move(value);
    return body.dump();
  };
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    // Form-encoded cases override this default.
    std::string contentType = "application/json";
  } cases[] = {
      {"POST", "/users/update", Json{{"avatar", "javascript:alert(1)"}}.dump()},
      {"POST", "/users/update", Json{{"face_photo", " \x01JaVaScRiPt:alert(1)"}}.dump()},
      {"POST", "/users/update", "avatar=data%3Atext%2Fhtml%2C%3Cscript%3E", "application/x-www-form-urlencoded"},
      {"POST", "/tools/submit", with(tool, "link", "java\tscript:alert(1)")},
      {"POST", "/tools/submit", with(tool, "images", {"/a.png", "vbscript:msgbox"})},
      {"POST", "/tools/submit",
       "name=n&link=file%3A%2F%2F%2Fetc%2Fpasswd&description=d&description_detail=dd&catagory=c&tags=t",
       "application/x-www-form-urlencoded"},
      {"PUT", toolPath, with(tool, "link", "data:text/html,<script>alert(1)</script>")},
      {"PUT", toolPath, with(tool, "images", {"data:text/html;base64,PHNjcmlwdD4="})},
      {"POST", "/projects/upload", with(project, "github", "javascript:alert(1)")},
      {"POST", "/projects/upload", with(project, "images", {"file:///etc/passwd"})},
      {"PUT", "/projects/1", with(project, "github", "vbscript:x")},
      {"POST", "/course/submit", Json{{"name", "C"}, {"cover", "javascript:alert(1)"}}.dump()},
      {"POST", "/course/1/resources", Json{{"description", "d"}, {"resource", "javascript:alert(1)"}}.dump()},
      {"POST", "/course/1/resources", Json{{"description", "d"}, {"file", "data:image/png;base64,AAAA"}}.dump()},
  };
  const std::string before = Stored();
  for (const auto& c : cases) {
    // The trace names method, path and body, since several cases share a path.
    SCOPED_TRACE(c.method + std::string(" ") + c.path + " " + c.body);
    auto res = Send(c.method, c.path, c.body, c.contentType);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, kInvalid);
  }
  // All refused requests together must leave every counted table and stored link as they were.
  EXPECT_EQ(Stored(), before);

  // No scheme, http(s) and inline images stay as they were.
  auto ok = srv_->PostJson("/users/update", {{"avatar", "/uploads/a.png"}, {"face_photo", "data:image/png;base64,AAAA"}},
                           Token());
  EXPECT_EQ(ok.status, 200) << ok.body;
  // The check on the scheme ignores case, so an upper-case HTTPS link is accepted.
  auto course = Send("POST", "/course/1/resources", Json{{"description", "d"}, {"resource", "HTTPS://example.com/x"}}.dump(),
                     "application/json");
  EXPECT_EQ(course.status, 200) << course.body;
}

TEST_F(HostileInput, BodiesCostAtMostAFewTimesTheirSize) {
  // About half a megabyte each: under every route's body limit, far above what a parser may
  // multiply without notice.
  constexpr size_t kSize = 512 * 1024;
  struct Case {
    std::string name;
    std::string body;
    std::string contentType;
  };
  // Each case targets one parser: nesting depth, array length, object keys, form fields, multipart
  // part count and parameters inside one part header. For example, "many form fields" is 262144
  // repetitions of "a&", exactly kSize bytes.
  const std::vector<Case> cases = {
      {"deep JSON", std::string(kSize, '['), "application/json"},
      {"deep JSON objects", Repeat(R"({"a":)", kSize / 5), "application/json"},
      {"long list", R"({"techStack":[)" + Repeat("\"\",", kSize / 3) + "\"\"]}", "application/json"},
      {"many unknown keys", DistinctKeys(kSize), "application/json"},
      {"many form fields", Repeat("a&", kSize / 2), "application/x-www-form-urlencoded"},
      {"many parts", Repeat("--B\r\nContent-Disposition: form-data; name=techStack\r\n\r\n\r\n", kSize / 56) + "--B--\r\n",
       "multipart/form-data; boundary=B"},
      {"many parameters", "--B\r\nContent-Disposition: form-data; name=\"name\"" + Repeat("; p=x", kSize / 5) +
                              "\r\n\r\nv\r\n--B--\r\n",
       "multipart/form-data; boundary=B"},
  };
  // A harmless body of the same size: one long text under a key nobody reads.
  const std::string baseline = R"({"other":")" + std::string(kSize, 'x') + "\"}";
  // The quickest of three runs, so a busy machine does not decide the comparison.
  auto quickest = [&](const std::string& body, const std::string& type) {
    // Starting from the largest duration, the first run always becomes the best.
    auto best = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto res = Send("POST", "/projects/upload", body, type);
      best = std::min(best, std::chrono::steady_clock::now() - start);
      // Each timed run must still be refused, or the time would include a write.
      EXPECT_EQ(res.status, 400) << res.body;
    }
    return best;
  };
  const auto baseTime = quickest(baseline, "application/json");

  const std::string before = Stored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // VmHWM only rises, so the difference counts only memory beyond the highest peak so far. It is
    // read around the first send, before the timed runs.
    const size_t peakBefore = PeakMemory(srv_->Pid());
    auto res = Send("POST", "/projects/upload", c.body, c.contentType);
    const size_t grown = PeakMemory(srv_->Pid()) - peakBefore;
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, kInvalid);
    // Four times the body size allows about 2 MiB for a 512 KiB body.
    EXPECT_LE(grown, 4 * c.body.size()) << "peak memory grew by " << grown << " bytes";
    const auto elapsed = quickest(c.body, c.contentType);
    // Ten times the quickest baseline run; both sides take the best of three runs.
    EXPECT_LE(elapsed, 10 * baseTime) << "baseline took " << std::chrono::duration<double, std::milli>(baseTime).count()
                                      << " ms, this " << std::chrono::duration<double, std::milli>(elapsed).count() << " ms";
  }
  // Seven hostile bodies and the baseline runs together must store nothing.
  EXPECT_EQ(Stored(), before);
}

TEST_F(HostileInput, ShortTokenKeysAreWarnedAbout) {
  // The suite's server runs with the 15-byte test key.
  EXPECT_TRUE(srv_->WaitForLog("Warning: JWT_SECRET is only 15 bytes long; use a random key of at least 32 bytes"));
  // A second server with a 32-byte secret shares the suite's database.
  auto strong = TestServer::Start({.dsn = db_->Dsn(), .jwtSecret = std::string(32, 'k')});
  // The strong server must not mention JWT_SECRET at all, not merely omit the warning.
  EXPECT_EQ(strong->Stderr().find("JWT_SECRET"), std::string::npos) << strong->Stderr();
}

}  // namespace
