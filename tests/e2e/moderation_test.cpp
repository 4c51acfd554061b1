/*
 * End-to-end tests of the admin moderation routes, the merged pending queue and the review action,
 * run against a live server and test database. Seeder writes tool, project, course and user rows
 * straight into the tables. Each Moderation test first deletes every row listed in kClearAll, then
 * seeds what it needs, calls /admin/pending or /admin/review with an admin token, and checks both
 * the JSON answer and the rows left in the database. ModerationAlteredSchema creates its own
 * database and server for every test, so it can drop columns and tables without changing the
 * schema the Moderation suite uses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/json_keys.h"
#include "support/server_suite.h"
#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using testing_support::HttpResponse;
using testing_support::TestDatabase;
using testing_support::ServerSuite;
using testing_support::TestServer;
using Json = nlohmann::ordered_json;
using testing_support::Keys;
using testing_support::Sorted;

// Percent-encodes a query value (the client sends the URL as given).
std::string Encode(const std::string& text) {
  // kHex is indexed by a 4-bit value: the high nibble picks the first digit and the low nibble the
  // second.
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps bytes above 127 non-negative, so isalnum gets a valid
  // argument and the shift yields 8 to 15 for them.
  for (unsigned char c : text) {
    // Only letters, digits, '-', '_' and '.' pass through; everything else, including spaces and
    // every byte of a multi-byte character, is escaped. For example "a b" becomes "a%20b", since
    // 0x20 >> 4 is 2 and 0x20 & 15 is 0.
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Collects the "id" of each item in page order. A null list, which the server sends for an empty
// single-kind page, yields an empty vector, so empty and null pages compare alike here; at()
// throws if an item has no id, failing the test.
std::vector<int64_t> Ids(const Json& list) {
  std::vector<int64_t> ids;
  if (list.is_null()) return ids;
  for (const auto& item : list) ids.push_back(item.at("id").get<int64_t>());
  return ids;
}

// The exact key set of a tool item, compared after sorting so the server's key order does not
// matter but a missing or extra key does. Several keys carry the same value under alias names, and
// they must stay spelled exactly as listed.
const std::vector<std::string> kToolKeys = Sorted({
    "id", "resourceId", "reourceId", "name", "resourcename", "title", "url", "link", "desc", "description",
    "category", "catagory", "tags", "uploader", "uploaderNickname", "submitor", "author", "owner",
    "uploaderAvatar", "username", "created_at", "created", "submitDate", "status"});
const std::vector<std::string> kProjectKeys = Sorted({
    "id", "resourceId", "_id", "reourceId", "name", "title", "resourcename", "githubUrl", "demoUrl",
    "description", "category", "catagory", "technologies", "tags", "uploader", "submitor", "author", "owner",
    "status", "created_at", "created", "submitDate", "auditTime", "rejectReason"});
const std::vector<std::string> kCourseKeys = Sorted({
    "id", "resourceId", "reourceId", "courseId", "courseName", "name", "title", "resourcename", "type", "link",
    "description", "category", "catagory", "uploader", "submitor", "author", "owner", "created_at", "created",
    "submitDate"});

// Rows of the three queues, written the way the submission routes write them.
struct Seeder {
  // A reference, so a Seeder must not outlive the TestDatabase it writes to.
  TestDatabase& db;

  // Creates the user, then sets nickname and avatar; an empty avatar is stored as NULL, which the
  // pending page reports as "".
  int64_t User(const std::string& name, const std::string& nickname, const std::string& avatar = "") {
    int64_t id = db.AddUser(name);
    db.Exec("UPDATE users SET nickname = '" + nickname + "', avatar = " + (avatar.empty() ? "NULL" : "'" + avatar + "'") +
            " WHERE id = " + std::to_string(id));
    return id;
  }
  void Tool(int64_t id, const std::string& status, const std::string& created, int64_t submitter,
            const std::vector<std::string>& tags = {}) {
    // created_at and updated_at both get the given time; the submitter id is not checked, so a
    // test can point at a user that has no row.
    db.Exec("INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, category, "
            "submitter_id, status, created_at, updated_at) VALUES (" +
            std::to_string(id) + ", 'tool', 'Tool " + std::to_string(id) + "', 'https://t/" + std::to_string(id) +
            "', 'desc " + std::to_string(id) + "', 'dev', " + std::to_string(submitter) + ", '" + status + "', '" +
            created + "', '" + created + "')");
    // One tool_tags row per tag, inserted in the order given.
    for (const auto& tag : tags) {
      db.Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (" + std::to_string(id) + ", '" + tag + "')");
    }
  }
  void Project(int64_t id, const std::string& status, const std::string& created, std::optional<int64_t> author,
               const std::vector<std::string>& tech = {}) {
    db.Exec("INSERT INTO projects (project_id, resource_type, name, description, github_url, category, status, "
            "created_at, updated_at) VALUES (" +
            std::to_string(id) + ", 'project', 'Project " + std::to_string(id) + "', 'about', 'https://g/" +
            std::to_string(id) + "', 'web', '" + status + "', '" + created + "', '" + created + "')");
    // With no author no project_authors row exists, so the project has no uploader to report.
    if (author) {
      db.Exec("INSERT INTO project_authors (project_id, user_id) VALUES (" + std::to_string(id) + ", " +
              std::to_string(*author) + ")");
    }
    for (const auto& t : tech) {
      db.Exec("INSERT INTO project_tech_stack (project_id, tech) VALUES (" + std::to_string(id) + ", '" + t + "')");
    }
  }
  void Course(int64_t id, const std::string& created, const std::vector<int64_t>& contributors,
              const std::vector<std::string>& categories = {}) {
    // No status is written, so the column keeps its default; semester and credit are fixed filler.
    db.Exec("INSERT INTO courses (course_id, resource_type, name, semester, credit, created_at, updated_at) VALUES (" +
            std::to_string(id) + ", 'course', 'Course " + std::to_string(id) + "', '2024 spring', 2, '" + created +
            "', '" + created + "')");
    // Each contributor gets its own row, and the pending page yields one course item per such row.
    for (int64_t user : contributors) {
      db.Exec("INSERT INTO course_contributors (course_id, user_id) VALUES (" + std::to_string(id) + ", " +
              std::to_string(user) + ")");
    }
    for (const auto& c : categories) {
      db.Exec("INSERT INTO course_categories (course_id, category) VALUES (" + std::to_string(id) + ", '" + c + "')");
    }
  }
};

// One Exec runs all the statements; the log table is emptied too, so review tests can count its
// rows from zero.
constexpr const char* kClearAll =
    "DELETE FROM users;\nDELETE FROM tools;\nDELETE FROM tool_tags;\nDELETE FROM projects;\n"
    "DELETE FROM project_tech_stack;\nDELETE FROM project_authors;\nDELETE FROM courses;\n"
    "DELETE FROM course_categories;\nDELETE FROM course_contributors;\nDELETE FROM resource_status_logs;";

class Moderation : public ServerSuite<Moderation> {
 public:
  static constexpr const char* kDatabase = "moderation";

 protected:
  void SetUp() override {
    // Clearing before each test means no test sees rows seeded by another, since they share one
    // database.
    if (db_ == nullptr) GTEST_SKIP() << "no test database configured";
    db_->Exec(kClearAll);
  }

  static TestDatabase& Db() { return *db_; }
  static const TestServer& Srv() { return *srv_; }
  // A fresh token for user 1 with the admin role; the user needs no row in users for the routes to
  // accept it.
  static std::string Admin() { return srv_->Token(1, "boss", "admin"); }
  static Seeder Seed() { return Seeder{*db_}; }

  // The query is joined with '?' only when given: Pending("type=tool") requests
  // "/admin/pending?type=tool".
  static HttpResponse Pending(const std::string& query = "") {
    return Srv().GetAuth("/admin/pending" + (query.empty() ? "" : "?" + query), Admin());
  }

 private:
};

TEST_F(Moderation, PendingPageHoldsEveryKindWithItsKeysInOrder) {
  auto seed = Seed();
  int64_t alice = seed.User("alice", "Ally", "https://a/alice.png");
  int64_t bob = seed.User("bob", "Bobby");
  seed.Tool(11, "pending", "2024-03-05 14:07:09", alice, {"editor", "cli"});
  seed.Tool(12, "pending", "2024-03-04 08:00:00", 999);  // submitter without a users row, no tags
  seed.Tool(13, "approved", "2024-03-06 08:00:00", alice);
  seed.Project(31, "pending", "2024-02-01 09:30:00", bob, {"C++", "SQL"});
  seed.Project(32, "rejected", "2024-02-02 09:30:00", bob);
  seed.Course(21, "2024-01-10 10:00:00", {alice, bob}, {"math"});
  seed.Course(22, "2024-01-09 10:00:00", {999});  // no contributor has a users row
  Db().Exec("UPDATE courses SET status = 'approved' WHERE course_id = 21");  // still queued

  // Tool 13 and project 32 are left out because they are not pending, while approved course 21
  // stays.
  auto res = Pending();
  ASSERT_EQ(res.status, 200) << res.body;
  auto page = res.Json();
  EXPECT_EQ(Keys(page), (std::vector<std::string>{"cursor", "data", "results", "total"}));
  EXPECT_EQ(page["cursor"], 0);
  // The total is the number of items on the page: two tools, three course items (course 21 once
  // per contributor) and one project make 6.
  EXPECT_EQ(page["total"], 6);
  EXPECT_EQ(page["data"], page["results"]);
  // Tools, then courses (one item per contributor), then projects.
  EXPECT_EQ(Ids(page["data"]), (std::vector<int64_t>{11, 12, 21, 21, 22, 31}));

  // Within a kind the newest comes first: tool 11 (March 5) precedes tool 12 (March 4), and course
  // 21 precedes course 22.
  const auto& tool = page["data"][0];
  EXPECT_EQ(Sorted(Keys(tool)), kToolKeys);
  for (const char* key : {"id", "resourceId", "reourceId"}) EXPECT_EQ(tool[key], 11) << key;
  for (const char* key : {"name", "resourcename", "title"}) EXPECT_EQ(tool[key], "Tool 11") << key;
  for (const char* key : {"url", "link"}) EXPECT_EQ(tool[key], "https://t/11") << key;
  for (const char* key : {"desc", "description"}) EXPECT_EQ(tool[key], "desc 11") << key;
  for (const char* key : {"category", "catagory"}) EXPECT_EQ(tool[key], "dev") << key;
  for (const char* key : {"uploader", "uploaderNickname", "submitor", "author", "owner"}) {
    EXPECT_EQ(tool[key], "Ally") << key;
  }
  EXPECT_EQ(tool["uploaderAvatar"], "https://a/alice.png");
  EXPECT_EQ(tool["username"], "alice");
  EXPECT_EQ(tool["tags"], Json({"editor", "cli"}));
  // Two of the date keys use the ISO form with a trailing Z, while submitDate keeps the database's
  // space-separated form.
  EXPECT_EQ(tool["created_at"], "2024-03-05T14:07:09Z");
  EXPECT_EQ(tool["created"], "2024-03-05T14:07:09Z");
  EXPECT_EQ(tool["submitDate"], "2024-03-05 14:07:09");
  EXPECT_EQ(tool["status"], "pending");

  const auto& orphan = page["data"][1];
  // A tool with no tag rows reports null tags, not an empty list; a missing user makes the name
  // fields empty strings.
  EXPECT_TRUE(orphan["tags"].is_null());
  EXPECT_EQ(orphan["uploader"], "");
  EXPECT_EQ(orphan["uploaderAvatar"], "");
  EXPECT_EQ(orphan["username"], "");

  std::vector<std::string> courseUploaders;
  // The two items for course 21 sit at positions 2 and 3, but their contributor order is not
  // fixed, so uploaders are sorted before comparing.
  for (int i = 2; i <= 3; ++i) {
    const auto& course = page["data"][i];
    EXPECT_EQ(Sorted(Keys(course)), kCourseKeys);
    for (const char* key : {"courseName", "name", "title", "resourcename"}) EXPECT_EQ(course[key], "Course 21");
    EXPECT_EQ(course["courseId"], 21);
    EXPECT_EQ(course["type"], "doc");
    EXPECT_EQ(course["link"], "");
    EXPECT_EQ(course["description"], "");
    EXPECT_EQ(course["catagory"], "math");
    EXPECT_EQ(course["submitDate"], "2024-01-10 10:00:00");
    EXPECT_EQ(course["created_at"], "2024-01-10T10:00:00Z");
    EXPECT_EQ(course["owner"], course["uploader"]);
    courseUploaders.push_back(course["uploader"].get<std::string>());
  }
  std::sort(courseUploaders.begin(), courseUploaders.end());
  EXPECT_EQ(courseUploaders, (std::vector<std::string>{"alice", "bob"}));
  // Course 22's only contributor has no users row, so its uploader is empty, and with no category
  // rows its category is "".
  EXPECT_EQ(page["data"][4]["uploader"], "");
  EXPECT_EQ(page["data"][4]["category"], "");

  const auto& project = page["data"][5];
  EXPECT_EQ(Sorted(Keys(project)), kProjectKeys);
  EXPECT_EQ(project["_id"], 31);
  EXPECT_EQ(project["githubUrl"], "https://g/31");
  EXPECT_EQ(project["demoUrl"], "");
  EXPECT_EQ(project["technologies"], Json({"C++", "SQL"}));
  EXPECT_EQ(project["tags"], project["technologies"]);
  for (const char* key : {"uploader", "submitor", "author", "owner"}) EXPECT_EQ(project[key], "bob") << key;
  EXPECT_EQ(project["status"], "pending");
  // auditTime is null until a review time is stored, and rejectReason is "" rather than null.
  EXPECT_TRUE(project["auditTime"].is_null());
  EXPECT_EQ(project["rejectReason"], "");
  EXPECT_EQ(project["submitDate"], "2024-02-01 09:30:00");
  EXPECT_EQ(project["created"], "2024-02-01T09:30:00Z");

  // A project that was reviewed and set back to pending shows its review columns.
  Db().Exec("UPDATE projects SET audit_time = '2024-02-03 11:12:13', reject_reason = 'blurry' WHERE project_id = 31");
  // With type=project the project is the only item, so it sits at index 0.
  auto again = Pending("type=project").Json();
  EXPECT_EQ(again["data"][0]["auditTime"], "2024-02-03 11:12:13");
  EXPECT_EQ(again["data"][0]["rejectReason"], "blurry");
}

TEST_F(Moderation, PagingTakesPageSizeAndCursor) {
  auto seed = Seed();
  // Twelve waiting tools and projects, id n created on day n: newest first is 12, 11, ..., 1.
  for (int n = 1; n <= 12; ++n) {
    // Zero-padding the day, e.g. n=5 gives "2024-05-05 12:00:00", keeps text order equal to date
    // order.
    std::string day = "2024-05-" + std::string(n < 10 ? "0" : "") + std::to_string(n) + " 12:00:00";
    seed.Tool(n, "pending", day, 0);
    seed.Project(100 + n, "pending", day, std::nullopt);
  }
  struct Case {
    std::string query;
    int64_t cursor;
    std::vector<int64_t> tools;
  };
  // The cursor is (page - 1) * page_size with page_size defaulting to 10; an explicit cursor wins
  // over page. For "page=3&page_size=5" the cursor is 10, skipping ids 12 to 3 and leaving 2 and
  // 1. A zero or unparsable page_size falls back to 10 and cursor 0, while an unparsable cursor
  // falls back to the page: "cursor=abc&page=2&page_size=3" gives 3. "page=0" gives -10, and a
  // negative page_size lets all twelve through.
  const Case cases[] = {
      {"", 0, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}},
      {"page=3&page_size=5", 10, {2, 1}},
      {"page=2&page_size=5", 5, {7, 6, 5, 4, 3}},
      {"cursor=7&page=3&page_size=2", 7, {5, 4}},
      {"cursor=7", 7, {5, 4, 3, 2, 1}},
      {"page_size=0&page=4", 0, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}},
      {"page_size=x&page=2", 0, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}},  // unparsable counts as 0
      {"cursor=abc&page=2&page_size=3", 3, {9, 8, 7}},
      {"page=1&page_size=3&sort=oldest", 0, {12, 11, 10}},  // sort has no effect
      // Unguarded values go to the database as they are; it reads negative ones as unsigned.
      {"page=0", -10, {}},
      {"page=1&page_size=-3", 0, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto res = Pending("type=tool&" + c.query);
    ASSERT_EQ(res.status, 200) << res.body;
    auto page = res.Json();
    EXPECT_EQ(page["cursor"], c.cursor);
    // total counts only the items in this window, not every pending item.
    EXPECT_EQ(page["total"], c.tools.size());
    EXPECT_EQ(Ids(page["data"]), c.tools);

    // Merged, every kind gets the same window.
    auto merged = Pending(c.query).Json();
    // Tools come first, then the projects, each kind cut with the same cursor and size, so a
    // merged page can hold up to twice page_size items.
    std::vector<int64_t> expected = c.tools;
    for (int64_t id : c.tools) expected.push_back(100 + id);
    EXPECT_EQ(Ids(merged["data"]), expected);
    EXPECT_EQ(merged["total"], expected.size());
  }

  // Windows past the end are empty: null lists.
  auto beyond = Pending("page=9&page_size=5").Json();
  EXPECT_EQ(beyond["total"], 0);
  EXPECT_TRUE(beyond["data"].is_null());
  EXPECT_TRUE(beyond["results"].is_null());
}

TEST_F(Moderation, KindFilterPicksOneQueueOrAll) {
  auto seed = Seed();
  int64_t alice = seed.User("alice", "alice");
  seed.Tool(1, "pending", "2024-01-01 00:00:00", alice);
  seed.Course(2, "2024-01-01 00:00:00", {alice});
  seed.Project(3, "pending", "2024-01-01 00:00:00", alice);

  struct Case {
    std::string type;
    std::optional<std::vector<int64_t>> ids;  // nothing: the comment page with [] lists
  };
  // Kind names match exactly in English singular, plural or Chinese; a capital letter, a leading
  // space, an unknown word or an empty value gives every kind. The comment kinds answer with a
  // fixed empty page.
  const Case cases[] = {
      {"tool", {{1}}},      {"tools", {{1}}},    {"工具", {{1}}},      {"course", {{2}}},
      {"courses", {{2}}},   {"课程", {{2}}},     {"project", {{3}}},   {"projects", {{3}}},
      {"项目", {{3}}},      {"comment", {}},     {"comments", {}},     {"评论", {}},
      {"Tool", {{1, 2, 3}}}, {" tool", {{1, 2, 3}}}, {"other", {{1, 2, 3}}}, {"", {{1, 2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Encode is needed because the Chinese names and the leading space cannot go raw into the URL.
    auto res = Srv().GetAuth("/admin/pending?type=" + Encode(c.type), Admin());
    ASSERT_EQ(res.status, 200) << res.body;
    auto page = res.Json();
    if (!c.ids) {
      // The raw body is compared so that [] and null, and the key order, are both checked.
      EXPECT_EQ(res.body, R"({"cursor":0,"data":[],"results":[],"total":0})");
      continue;
    }
    EXPECT_EQ(Ids(page["data"]), *c.ids);
    EXPECT_EQ(page["total"], c.ids->size());
  }

  // One kind with nothing waiting: null, not [].
  Db().Exec("DELETE FROM tools");
  auto empty = Pending("type=tool");
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, R"({"cursor":0,"data":null,"results":null,"total":0})");
}

TEST_F(Moderation, PendingNeedsAnAdministrator) {
  // A valid token without the admin role is refused with 403, while no token at all gets 401, here
  // on the review route.
  auto user = Srv().GetAuth("/admin/pending", Srv().Token(5, "u", "user"));
  EXPECT_EQ(user.status, 403);
  EXPECT_EQ(user.Json()["message"], "Admin access required");
  auto none = Srv().Get("/admin/review/1?action=approve");
  EXPECT_EQ(none.status, 401);
}

// Each case starts from tool 5 and project 5, both pending with the reason "earlier".
TEST_F(Moderation, ReviewSetsTheStatusOfTheKindNamed) {
  struct Case {
    std::string name;
    std::string method;
    std::string pathAndQuery;
    std::string body;
    std::string contentType;
    int status;
    std::string message;
    std::string toolStatus, toolReason, projectStatus, projectReason;
  };
  const std::string ok = "Review completed successfully";
  // resourceType picks the table: project spellings pick projects, while no type or an
  // unrecognized one ("Project") falls back to tools. The action is stored verbatim as the new
  // status, as "hold" shows. A reason replaces the stored one only when sent non-empty. Missing or
  // malformed input is refused with 400 before anything is written, and an id without a row still
  // answers 200 while changing nothing.
  const Case cases[] = {
      {"project by json", "POST", "/admin/review/5", R"({"action":"approve","resourceType":"project"})",
       "application/json", 200, ok, "pending", "earlier", "approved", "earlier"},
      {"no type is a tool", "POST", "/admin/review/5", R"({"action":"approve"})", "application/json", 200, ok,
       "approved", "earlier", "pending", "earlier"},
      {"unknown type is a tool", "POST", "/admin/review/5", R"({"action":"approve","resourceType":"Project"})",
       "application/json", 200, ok, "approved", "earlier", "pending", "earlier"},
      {"reject with reason", "POST", "/admin/review/5",
       R"({"action":"reject","resourceType":"tools","reject_reason":"blurry screenshots"})", "application/json", 200,
       ok, "rejected", "blurry screenshots", "pending", "earlier"},
      {"other action stored as sent", "POST", "/admin/review/5", R"({"action":"hold","resourceType":"项目"})",
       "application/json", 200, ok, "pending", "earlier", "hold", "earlier"},
      {"url-encoded body", "POST", "/admin/review/5", "action=reject&resourceType=projects&reject_reason=dup",
       "application/x-www-form-urlencoded", 200, ok, "pending", "earlier", "rejected", "dup"},
      {"by query", "GET", "/admin/review/5?action=reject&resourceType=%E5%B7%A5%E5%85%B7&reject_reason=late", "", "",
       200, ok, "rejected", "late", "pending", "earlier"},
      {"query with empty reason keeps the old one", "GET", "/admin/review/5?action=approve&resourceType=tool", "",
       "", 200, ok, "approved", "earlier", "pending", "earlier"},
      {"missing action", "POST", "/admin/review/5", R"({"resourceType":"tool"})", "application/json", 400,
       "action is required", "pending", "earlier", "pending", "earlier"},
      {"missing action by query", "GET", "/admin/review/5?resourceType=tool", "", "", 400, "action is required",
       "pending", "earlier", "pending", "earlier"},
      {"malformed json", "POST", "/admin/review/5", R"({"action":)", "application/json", 400,
       "Invalid request data", "pending", "earlier", "pending", "earlier"},
      {"wrong json type", "POST", "/admin/review/5", R"({"action":7})", "application/json", 400,
       "Invalid request data", "pending", "earlier", "pending", "earlier"},
      {"id without a row", "POST", "/admin/review/77", R"({"action":"approve","resourceType":"tool"})",
       "application/json", 200, ok, "pending", "earlier", "pending", "earlier"},
  };
  auto seed = Seed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reseeds from empty, so one case's writes cannot leak into the next.
    Db().Exec(kClearAll);
    seed.Tool(5, "pending", "2024-01-01 00:00:00", 1);
    seed.Project(5, "pending", "2024-01-01 00:00:00", 1);
    // A known old reason lets each case show whether its review replaced the reason or kept it.
    Db().Exec("UPDATE tools SET reject_reason = 'earlier';\nUPDATE projects SET reject_reason = 'earlier';");

    testing_support::Headers headers{{"Authorization", "Bearer " + Admin()}};
    // GET cases send no Content-Type and carry their fields in the query string.
    if (!c.contentType.empty()) headers.emplace_back("Content-Type", c.contentType);
    auto res = Srv().Request(c.method, c.pathAndQuery, c.body, headers);
    EXPECT_EQ(res.status, c.status) << res.body;
    EXPECT_EQ(res.Json()["message"], c.message);
    if (c.status == 200) {
      // On success the body holds nothing but the message.
      EXPECT_EQ(Keys(res.Json()), std::vector<std::string>{"message"});
    }

    EXPECT_EQ(Db().QueryText("SELECT status FROM tools WHERE resource_id = 5"), c.toolStatus);
    EXPECT_EQ(Db().QueryText("SELECT reject_reason FROM tools WHERE resource_id = 5"), c.toolReason);
    EXPECT_EQ(Db().QueryText("SELECT status FROM projects WHERE project_id = 5"), c.projectStatus);
    EXPECT_EQ(Db().QueryText("SELECT reject_reason FROM projects WHERE project_id = 5"), c.projectReason);
    // The audit time moves only with the status; tool and project reviews are not logged.
    EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM tools WHERE audit_time IS NOT NULL"),
              c.toolStatus != "pending" ? 1 : 0);
    EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM projects WHERE audit_time IS NOT NULL"),
              c.projectStatus != "pending" ? 1 : 0);
    EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM resource_status_logs"), 0);
  }
}

TEST_F(Moderation, ApprovedToolLeavesTheQueueAndReachesTheCatalogue) {
  auto seed = Seed();
  seed.Tool(8, "pending", "2024-01-01 00:00:00", 1);
  ASSERT_EQ(Ids(Pending("type=tool").Json()["data"]), std::vector<int64_t>{8});
  // The listing shows only pending rows, so approving removes the tool from the queue.
  auto res = Srv().PostJson("/admin/review/8", {{"action", "approve"}, {"resourceType", "tool"}}, Admin());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_TRUE(Pending("type=tool").Json()["data"].is_null());
  // A decision can be taken again: back to pending puts it in the queue once more.
  res = Srv().PostJson("/admin/review/8", {{"action", "pending"}, {"resourceType", "tool"}}, Admin());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Ids(Pending("type=tool").Json()["data"]), std::vector<int64_t>{8});
}

// Log rows of a course, oldest first: old status, new status, operator, reason.
std::vector<std::vector<std::optional<std::string>>> CourseLog(TestDatabase& db, const std::string& id) {
  return db.Query(
      "SELECT old_status, new_status, CAST(operator_id AS CHAR), reject_reason FROM resource_status_logs "
      "WHERE resource_type = 'course' AND resource_id = '" +
      id + "' ORDER BY id");
}

using LogRow = std::vector<std::optional<std::string>>;

TEST_F(Moderation, CourseReviewWritesTheStatusAndTheLog) {
  Seed().Course(7, "2024-01-01 00:00:00", {1});
  // The first review arrives by query, the second by JSON with the Chinese kind name; both reach
  // the course table.
  auto first = Srv().GetAuth("/admin/review/7?action=reject&resourceType=course&reject_reason=incomplete", Admin());
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(Db().QueryText("SELECT status FROM courses WHERE course_id = 7"), "rejected");
  EXPECT_EQ(Db().QueryText("SELECT reject_reason FROM courses WHERE course_id = 7"), "incomplete");
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM courses WHERE course_id = 7 AND audit_time IS NOT NULL"), 1);

  auto second = Srv().PostJson("/admin/review/7", {{"action", "approve"}, {"resourceType", "课程"}}, Admin());
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(Db().QueryText("SELECT status FROM courses WHERE course_id = 7"), "approved");
  // The approve sent no reason, so the reason from the rejection stays.
  EXPECT_EQ(Db().QueryText("SELECT reject_reason FROM courses WHERE course_id = 7"), "incomplete");

  // The old status comes from the log, not from the course row; operator 0 is the review.
  EXPECT_EQ(CourseLog(Db(), "7"), (std::vector<LogRow>{{"pending", "rejected", "0", "incomplete"},
                                                       {"rejected", "approved", "0", ""}}));
  // Each of the two log rows has its operate time set.
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM resource_status_logs WHERE resource_type = 'course' AND "
                          "operate_time IS NOT NULL"),
            2);

  // Reviewed courses stay in their queue (it is made of contributors, not statuses).
  EXPECT_EQ(Ids(Pending("type=course").Json()["data"]), std::vector<int64_t>{7});
}

// A database of its own whose schema lacks the optional course columns and a whole table.
class ModerationAlteredSchema : public ::testing::Test {
 protected:
  // A new database and server for every test, freed by the unique_ptrs at test end, so dropped
  // columns and tables never reach another test.
  void SetUp() override {
    db_ = TestDatabase::Create("moderation_alt");
    if (db_ == nullptr) GTEST_SKIP() << "no test database configured";
    srv_ = TestServer::Start({.dsn = db_->Dsn()});
  }
  std::string Admin() const { return srv_->Token(1, "boss", "admin"); }
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TestServer> srv_;
};

TEST_F(ModerationAlteredSchema, CourseReviewProbesItsColumnsOnEveryCall) {
  // Seeding comes before the ALTERs, since the course insert only names columns that stay.
  Seeder{*db_}.Course(3, "2024-01-01 00:00:00", {1});

  // Without reject_reason the status is still written and the reason goes only to the log.
  db_->Exec("ALTER TABLE courses DROP COLUMN reject_reason");
  auto res = srv_->GetAuth("/admin/review/3?action=reject&resourceType=course&reject_reason=thin", Admin());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(db_->QueryText("SELECT status FROM courses WHERE course_id = 3"), "rejected");

  // Without status no course row changes; the log alone carries the history.
  db_->Exec("ALTER TABLE courses DROP COLUMN status");
  // Clearing the audit time lets the next check show that, with status gone, the review leaves the
  // row unchanged.
  db_->Exec("UPDATE courses SET audit_time = NULL");
  res = srv_->PostJson("/admin/review/3", {{"action", "hold"}, {"resourceType", "course"}}, Admin());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM courses WHERE audit_time IS NOT NULL"), 0);
  res = srv_->GetAuth("/admin/review/3?action=approve&resourceType=courses", Admin());
  ASSERT_EQ(res.status, 200) << res.body;

  // Each old status is the previous log row's new status even though the course has no status
  // column left; the first row starts from "pending" because no earlier log row exists.
  EXPECT_EQ(CourseLog(*db_, "3"), (std::vector<LogRow>{{"pending", "rejected", "0", "thin"},
                                                      {"rejected", "hold", "0", ""},
                                                      {"hold", "approved", "0", ""}}));

  // A course id without a row still gets its log line.
  res = srv_->GetAuth("/admin/review/404?action=reject&resourceType=course", Admin());
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(CourseLog(*db_, "404"), (std::vector<LogRow>{{"pending", "rejected", "0", ""}}));
}

TEST_F(ModerationAlteredSchema, FailingKindIsLeftOutOfTheMergedPage) {
  Seeder seed{*db_};
  seed.Tool(1, "pending", "2024-01-01 00:00:00", 1);
  seed.Course(2, "2024-01-01 00:00:00", {1});
  db_->Exec("DROP TABLE projects");

  // With the projects table gone, the merged page still answers 200 and simply has no project
  // items.
  auto merged = srv_->GetAuth("/admin/pending", Admin());
  ASSERT_EQ(merged.status, 200) << merged.body;
  EXPECT_EQ(Ids(merged.Json()["data"]), (std::vector<int64_t>{1, 2}));

  auto one = srv_->GetAuth("/admin/pending?type=project", Admin());
  EXPECT_EQ(one.status, 500);
  // rfind with position 0 can only match at the start, so this checks that the message begins with
  // the kind's text.
  EXPECT_EQ(one.Json()["message"].get<std::string>().rfind("failed to query pending projects: ", 0), 0u)
      << one.body;

  // A review of a missing table reports the kind's text before the database's.
  auto review = srv_->PostJson("/admin/review/1", {{"action", "approve"}, {"resourceType", "project"}}, Admin());
  EXPECT_EQ(review.status, 500);
  EXPECT_EQ(review.Json()["message"].get<std::string>().rfind("failed to review project: ", 0), 0u) << review.body;
  db_->Exec("DROP TABLE tools");
  // With no resourceType the review falls back to tools, and with that table dropped too, the
  // message names the item rather than a kind.
  review = srv_->PostJson("/admin/review/1", {{"action", "approve"}}, Admin());
  EXPECT_EQ(review.status, 500);
  EXPECT_EQ(review.Json()["message"].get<std::string>().rfind("item not found or cannot be reviewed: ", 0), 0u)
      << review.body;
}

}  // namespace
