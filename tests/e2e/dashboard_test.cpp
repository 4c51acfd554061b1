/*
 * End-to-end checks of a signed-in user's dashboard routes, run against a live server and a test
 * database. The routes covered are the collection list, removal of collected items, the submission
 * and status views, and the owner's status change. Each test starts from tables emptied by SetUp
 * with two fresh users. It seeds rows through the Tool, Project, Course and Collect helpers, which
 * write SQL directly. It then calls the server with a token for one of the users and checks both
 * the JSON answer and the rows left in the database. The database and server handles come from the
 * ServerSuite base as db_ and srv_, reached through Db() and Srv().
 */
#include <gtest/gtest.h>

#include <algorithm>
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
using testing_support::Sorted;
using testing_support::SortedKeys;

// Collects the resourceId of every item in a group, in answer order. A null group, which the
// server sends for a kind with no items, gives an empty vector, so tests can compare both cases
// against a plain list.
std::vector<int64_t> Ids(const Json& list) {
  std::vector<int64_t> ids;
  if (list.is_null()) return ids;
  for (const auto& item : list) ids.push_back(item.at("resourceId").get<int64_t>());
  return ids;
}

std::string Str(int64_t n) { return std::to_string(n); }

// Approval stays with the administrators, whoever asks and whatever they own.
constexpr const char* kRefusal = "unauthorized: only an administrator can approve a resource";

// Statement batch run before every test so each one starts with no users, resources, link rows,
// collections or status log rows. Child tables such as tool_tags and project_authors are cleared
// alongside their parents.
constexpr const char* kClearAll =
    "DELETE FROM users;\nDELETE FROM tools;\nDELETE FROM tool_tags;\nDELETE FROM tool_images;\n"
    "DELETE FROM projects;\nDELETE FROM project_tech_stack;\nDELETE FROM project_authors;\n"
    "DELETE FROM courses;\nDELETE FROM course_teachers;\nDELETE FROM course_contributors;\n"
    "DELETE FROM collections;\nDELETE FROM resource_status_logs;";

class Dashboard : public ServerSuite<Dashboard> {
 public:
  static constexpr const char* kDatabase = "dashboard";

 protected:
  // Skips the test when the base has no database. Otherwise it empties every table and adds alice
  // and bob again, so their ids can change from test to test and must be read from alice_ and bob_
  // rather than written as numbers.
  void SetUp() override {
    if (db_ == nullptr) GTEST_SKIP() << "no test database configured";
    db_->Exec(kClearAll);
    alice_ = db_->AddUser("alice");
    bob_ = db_->AddUser("bob");
  }

  static TestDatabase& Db() { return *db_; }
  static const TestServer& Srv() { return *srv_; }
  // Signs a token for the given user id. It names the user alice only when the id is alice_, and
  // bob for any other id, including ids of users that were never added.
  std::string Token(int64_t id) const { return Srv().Token(id, id == alice_ ? "alice" : "bob"); }

  // Inserts an approved tool by default, named 'Tool <id>' with description 'about <id>', category
  // 'dev' and fixed counters views 7, loves 3 and collections 1. created fills both created_at and
  // updated_at. Values are spliced into the SQL text, so arguments must not contain quotes.
  void Tool(int64_t id, int64_t submitter, const std::string& status = "approved",
            const std::string& created = "2024-01-01 10:00:00") {
    Db().Exec("INSERT INTO tools (resource_id, resource_type, resource_name, description, category, submitter_id, "
              "status, views, loves, collections, created_at, updated_at) VALUES (" +
              Str(id) + ", 'tool', 'Tool " + Str(id) + "', 'about " + Str(id) + "', 'dev', " + Str(submitter) +
              ", '" + status + "', 7, 3, 1, '" + created + "', '" + created + "')");
  }
  // The literal text NULL for cover is written unquoted and stores an SQL NULL. Any other text, an
  // empty one included, is stored as a quoted string. Counters are fixed at views 5, loves 4 and
  // collections 1, and each author id gets its own project_authors row.
  void Project(int64_t id, const std::vector<int64_t>& authors, const std::string& cover,
               const std::string& status = "approved", const std::string& created = "2024-01-01 10:00:00") {
    Db().Exec("INSERT INTO projects (project_id, resource_type, name, description, category, cover, status, views, "
              "loves, collections, created_at, updated_at) VALUES (" +
              Str(id) + ", 'project', 'Project " + Str(id) + "', 'about', 'web', " +
              (cover == "NULL" ? cover : "'" + cover + "'") + ", '" + status + "', 5, 4, 1, '" + created + "', '" +
              created + "')");
    for (int64_t a : authors) {
      Db().Exec("INSERT INTO project_authors (project_id, user_id) VALUES (" + Str(id) + ", " + Str(a) + ")");
    }
  }
  // Courses take no status here. Fixed fields are semester '2024 fall', credit 3, cover 'c.png',
  // description 'lectures' and counters views 9, loves 2 and collections 1, with one
  // course_contributors row per contributor.
  void Course(int64_t id, const std::vector<int64_t>& contributors, const std::string& created = "2024-01-01 10:00:00") {
    Db().Exec("INSERT INTO courses (course_id, resource_type, name, semester, credit, cover, description, views, loves, "
              "collections, created_at, updated_at) VALUES (" +
              Str(id) + ", 'course', 'Course " + Str(id) + "', '2024 fall', 3, 'c.png', 'lectures', 9, 2, 1, '" +
              created + "', '" + created + "')");
    for (int64_t c : contributors) {
      Db().Exec("INSERT INTO course_contributors (course_id, user_id) VALUES (" + Str(id) + ", " + Str(c) + ")");
    }
  }
  // Adds a collection row without touching the resource's collections counter, so the counters
  // tests see are the seeded ones. at is the collection time that the collection view sorts by and
  // reports.
  void Collect(int64_t user, const std::string& kind, int64_t id, const std::string& at) {
    Db().Exec("INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES (" + Str(user) +
              ", '" + kind + "', " + Str(id) + ", '" + at + "')");
  }

  // Ids of the users added in SetUp; they are zero only before SetUp runs.
  int64_t alice_ = 0;
  int64_t bob_ = 0;

 private:
};

// With no rows of any kind, the collection and submission views send null for every group, while
// the status view sends an empty list for teaches. Bodies are compared as exact text, so key order
// matters too.
TEST_F(Dashboard, EmptyViewsAreNullGroups) {
  struct Case {
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"/users/collection", R"({"message":"success","resources":null,"teaches":null,"tools":null})"},
      {"/users/summit", R"({"message":"success","resources":null,"teaches":null,"tools":null})"},
      {"/users/status", R"({"message":"success","resources":null,"teaches":[],"tools":null})"},
  };
  for (const auto& c : cases) {
    auto res = Srv().GetAuth(c.path, Token(alice_));
    EXPECT_EQ(res.status, 200) << c.path;
    EXPECT_EQ(res.body, c.body) << c.path;
  }
}

TEST_F(Dashboard, CollectionsListEveryKindWithItsItemShape) {
  Tool(1, bob_);
  // Tags are inserted editor first. Images are inserted with second.png ahead of first.png, but
  // first.png has the lower sort_order, and that is the one the view picks.
  Db().Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (1, 'editor'), (1, 'cli');\n"
            "INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES (1, 'second.png', 1), (1, 'first.png', 0)");
  Tool(2, bob_);  // no tags, no images
  Project(3, {bob_}, "cover.png");
  Db().Exec("INSERT INTO project_tech_stack (project_id, tech) VALUES (3, 'C++'), (3, 'SQL')");
  Project(4, {bob_}, "");
  Course(5, {bob_});
  Db().Exec("INSERT INTO course_teachers (course_id, teacher_name) VALUES (5, 'Dr. Wu'), (5, 'Dr. Li')");
  Collect(alice_, "tool", 1, "2024-02-01 08:00:00");
  Collect(alice_, "tool", 2, "2024-02-03 08:00:00");
  Collect(alice_, "tool", 999, "2024-02-02 08:00:00");  // the tool is gone
  Collect(alice_, "project", 3, "2024-02-01 08:00:00");
  Collect(alice_, "project", 4, "2024-02-04 08:00:00");
  Collect(alice_, "course", 5, "2024-02-05 09:10:11");
  Collect(bob_, "tool", 1, "2024-02-01 08:00:00");  // somebody else's

  auto res = Srv().GetAuth("/users/collection", Token(alice_));
  ASSERT_EQ(res.status, 200) << res.body;
  auto view = res.Json();
  EXPECT_EQ(SortedKeys(view), (std::vector<std::string>{"message", "resources", "teaches", "tools"}));
  // Collection times 02-03, 02-02 and 02-01 give the order 2, 999, 1. Bob's collection of tool 1
  // is absent because only the caller's rows are listed.
  EXPECT_EQ(Ids(view["tools"]), (std::vector<int64_t>{2, 999, 1}));  // newest collection first
  // Project 4 was collected on 02-04 and project 3 on 02-01.
  EXPECT_EQ(Ids(view["resources"]), (std::vector<int64_t>{4, 3}));
  EXPECT_EQ(Ids(view["teaches"]), (std::vector<int64_t>{5}));

  // Index 2 is tool 1, the oldest collection. Its item carries both spellings catagory and
  // category, and name and introduce duplicate resourceName and description.
  const auto& tool = view["tools"][2];
  EXPECT_EQ(SortedKeys(tool), Sorted({"resourceId", "resourceType", "resourceName", "name", "introduce", "description",
                                      "catagory", "category", "tags", "image", "views", "collections", "loves",
                                      "created_at"}));
  EXPECT_EQ(tool["resourceType"], "tool");
  EXPECT_EQ(tool["resourceName"], "Tool 1");
  EXPECT_EQ(tool["name"], "Tool 1");
  EXPECT_EQ(tool["introduce"], "about 1");
  EXPECT_EQ(tool["description"], "about 1");
  EXPECT_EQ(tool["catagory"], "dev");
  EXPECT_EQ(tool["category"], "dev");
  EXPECT_EQ(tool["tags"], Json({"editor"}));  // at most one
  // Only the image with the lowest sort_order is sent, although the tool has two.
  EXPECT_EQ(tool["image"], Json({"first.png"}));
  EXPECT_EQ(tool["views"], 7);
  EXPECT_EQ(tool["loves"], 3);
  EXPECT_EQ(tool["collections"], 1);
  // created_at is the time of the collection, not the tool's own creation time of 2024-01-01.
  EXPECT_EQ(tool["created_at"], "2024-02-01 08:00:00");

  // Index 0 is tool 2, which has no tag or image rows, so those fields are empty lists rather than
  // null.
  EXPECT_EQ(view["tools"][0]["tags"], Json::array());
  EXPECT_EQ(view["tools"][0]["image"], Json::array());

  // A collection whose tool row is gone keeps its id and collection time, with empty texts, empty
  // lists and zero counters in place of the missing values.
  const auto& gone = view["tools"][1];
  EXPECT_EQ(gone["resourceName"], "");
  EXPECT_EQ(gone["description"], "");
  EXPECT_EQ(gone["category"], "");
  EXPECT_EQ(gone["tags"], Json::array());
  EXPECT_EQ(gone["image"], Json::array());
  EXPECT_EQ(gone["views"], 0);
  EXPECT_EQ(gone["loves"], 0);
  EXPECT_EQ(gone["collections"], 0);
  EXPECT_EQ(gone["created_at"], "2024-02-02 08:00:00");

  // Index 1 is project 3. Of its two tech stack rows only C++ is sent, under both techStack and
  // technologies. The cover appears three times: as cover, as coverImage and as a one-item image
  // list.
  const auto& project = view["resources"][1];
  EXPECT_EQ(SortedKeys(project),
            Sorted({"resourceId", "resourceType", "resourceName", "name", "projectName", "introduce", "description",
                    "catagory", "category", "techStack", "technologies", "coverImage", "cover", "image", "views",
                    "loves", "collections", "created_at"}));
  EXPECT_EQ(project["resourceType"], "project");
  EXPECT_EQ(project["projectName"], "Project 3");
  EXPECT_EQ(project["techStack"], Json({"C++"}));
  EXPECT_EQ(project["technologies"], Json({"C++"}));
  EXPECT_EQ(project["cover"], "cover.png");
  EXPECT_EQ(project["coverImage"], "cover.png");
  EXPECT_EQ(project["image"], Json({"cover.png"}));
  EXPECT_EQ(project["views"], 5);
  // Project 4 was seeded with an empty cover, which yields an empty cover text and an empty image
  // list rather than a list holding an empty string.
  const auto& bare = view["resources"][0];
  EXPECT_EQ(bare["cover"], "");
  EXPECT_EQ(bare["image"], Json::array());
  EXPECT_EQ(bare["techStack"], Json::array());

  // Only the first teacher row, Dr. Wu, is sent. semester, cover and introduce come from the
  // seeded course, and created_at comes from the collection.
  const auto& course = view["teaches"][0];
  EXPECT_EQ(SortedKeys(course),
            Sorted({"resourceId", "resourceType", "resourceName", "name", "courseName", "introduce", "description",
                    "semester", "cover", "teacher", "views", "loves", "collections", "created_at"}));
  EXPECT_EQ(course["resourceType"], "course");
  EXPECT_EQ(course["courseName"], "Course 5");
  EXPECT_EQ(course["introduce"], "lectures");
  EXPECT_EQ(course["semester"], "2024 fall");
  EXPECT_EQ(course["cover"], "c.png");
  EXPECT_EQ(course["teacher"], Json({"Dr. Wu"}));
  EXPECT_EQ(course["views"], 9);
  EXPECT_EQ(course["created_at"], "2024-02-05 09:10:11");

  // The per-item traces go to standard output.
  ASSERT_TRUE(Srv().WaitForLog("[DEBUG] Course item: map["));
  // Waiting for a course item line gives the server time to write its traces before the output is
  // read, once, below.
  std::string out = Srv().Stdout();
  EXPECT_NE(out.find("[DEBUG] Processing tool with ID=999, createdAt=2024-02-02 08:00:00 "), std::string::npos);
  EXPECT_NE(out.find("[DEBUG] Tool ID=1, tags=[editor]\n"), std::string::npos);
  EXPECT_NE(out.find("[DEBUG] Tool ID=2, tags=[]\n"), std::string::npos);
  EXPECT_NE(out.find("[DEBUG] Project ID=3, techStack=[C++]\n"), std::string::npos);
  EXPECT_NE(out.find("[DEBUG] Course ID=5, teachers=[Dr. Wu]\n"), std::string::npos);
  // The item trace prints its keys in alphabetical order with lists in brackets, and must match
  // the tool 1 item field for field.
  EXPECT_NE(out.find("[DEBUG] Tool item: map[catagory:dev category:dev collections:1 created_at:2024-02-01 08:00:00 "
                     "description:about 1 image:[first.png] introduce:about 1 loves:3 name:Tool 1 resourceId:1 "
                     "resourceName:Tool 1 resourceType:tool tags:[editor] views:7]\n"),
            std::string::npos);
}

TEST_F(Dashboard, FailedFollowUpReadsLeaveEmptyFieldsAndSaySo) {
  Tool(1, bob_);
  Db().Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (1, 'editor')");
  Course(5, {bob_});
  Collect(alice_, "tool", 1, "2024-02-01 08:00:00");
  Collect(alice_, "course", 5, "2024-02-01 08:00:00");
  // Renaming tool_tags and courses away makes the tag read and the course detail read fail, while
  // the collection rows and the tools table stay readable.
  Db().Exec("RENAME TABLE tool_tags TO tool_tags_away, courses TO courses_away");
  // The destructor renames the tables back when the test leaves, even through a failed ASSERT, so
  // the DELETE batch in later tests still finds them.
  struct Restore {
    ~Restore() { Db().Exec("RENAME TABLE tool_tags_away TO tool_tags, courses_away TO courses"); }
  } restore;

  auto res = Srv().GetAuth("/users/collection", Token(alice_));
  ASSERT_EQ(res.status, 200) << res.body;
  auto view = res.Json();
  // A failed tag read leaves tags empty but keeps the tool's other fields. The course item falls
  // back to an empty name and zero views because its whole row read failed, and the request still
  // answers 200.
  EXPECT_EQ(view["tools"][0]["tags"], Json::array());
  EXPECT_EQ(view["tools"][0]["name"], "Tool 1");
  EXPECT_EQ(view["teaches"][0]["name"], "");
  EXPECT_EQ(view["teaches"][0]["views"], 0);
  EXPECT_TRUE(Srv().WaitForLog("[DEBUG] Failed to query tool tags for tool_id=1: "));
}

// The refusal of "approved" is asked of the database under one named collation; it must be the
// one the status columns really have.
TEST_F(Dashboard, StatusColumnsUseTheCollationOfTheApprovalCheck) {
  // Both status columns must report utf8mb4_unicode_ci. Under that collation comparisons ignore
  // case, accents and trailing spaces, which is why Approved, APPROVED with blanks and appróved
  // are refused alike in the ownership test.
  auto rows = Db().Query(
      "SELECT TABLE_NAME, COLLATION_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
      "AND COLUMN_NAME = 'status' AND TABLE_NAME IN ('tools', 'projects') ORDER BY TABLE_NAME");
  EXPECT_EQ(rows, (std::vector<std::vector<std::optional<std::string>>>{{"projects", "utf8mb4_unicode_ci"},
                                                                        {"tools", "utf8mb4_unicode_ci"}}));
}

// Each kind runs on fresh tables with id 40 present in all three resource tables and its counter
// set to 2, and both alice and bob collect the kind's item. A counter left at 1 shows exactly one
// decrement, and bob's remaining row shows that only the caller's row is removed.
TEST_F(Dashboard, RemovalLowersTheCounterOnceAndOnlyForARemovedRow) {
  struct Case {
    std::string kind;
    std::string counter;  // the resource's collections column
    std::string group;
  };
  const Case cases[] = {
      {"tool", "SELECT collections FROM tools WHERE resource_id = 40", "tools"},
      {"project", "SELECT collections FROM projects WHERE project_id = 40", "resources"},
      {"course", "SELECT collections FROM courses WHERE course_id = 40", "teaches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Db().Exec("DELETE FROM tools;\nDELETE FROM projects;\nDELETE FROM project_authors;\nDELETE FROM courses;\n"
              "DELETE FROM course_contributors;\nDELETE FROM collections;");
    Tool(40, bob_);
    Project(40, {bob_}, "x.png");
    Course(40, {bob_});
    Db().Exec("UPDATE tools SET collections = 2;\nUPDATE projects SET collections = 2;\nUPDATE courses SET collections = 2;");
    Collect(alice_, c.kind, 40, "2024-03-01 00:00:00");
    Collect(bob_, c.kind, 40, "2024-03-01 00:00:00");

    auto res = Srv().Send("DELETE", "/users/collection/" + c.kind + "/40/", Json::object(), Token(alice_));
    ASSERT_EQ(res.status, 200) << res.body;
    // Alice had no other collections, so her refreshed view holds a null group for that kind.
    EXPECT_TRUE(res.Json()[c.group].is_null()) << res.body;  // the view after the removal
    EXPECT_EQ(Db().QueryInt(c.counter), 1);
    EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM collections WHERE user_id = " + Str(bob_)), 1);

    // Nothing left to remove: still 200, the counter stays where it is.
    res = Srv().Send("DELETE", "/users/collection/" + c.kind + "/40/", Json::object(), Token(alice_));
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(Db().QueryInt(c.counter), 1);

    // A counter that drifted to 0 is not pushed below it.
    Db().Exec("UPDATE tools SET collections = 0;\nUPDATE projects SET collections = 0;\nUPDATE courses SET collections = 0;");
    res = Srv().Send("DELETE", "/users/collection/" + c.kind + "/40/", Json::object(), Token(bob_));
    EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(Db().QueryInt(c.counter), 0);
    // Bob's row is still removed, leaving no collection rows at all, while the counter stays at 0.
    EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM collections"), 0);
  }

  // Any kind text is accepted; an unknown one touches no counter.
  Tool(41, bob_);
  // Tool 41 starts with collections 1 from the Tool helper. Removing the 'thing' row deletes that
  // row and leaves the counter at 1.
  Collect(alice_, "thing", 41, "2024-03-01 00:00:00");
  auto res = Srv().Send("DELETE", "/users/collection/thing/41/", Json::object(), Token(alice_));
  EXPECT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM collections"), 0);
  EXPECT_EQ(Db().QueryInt("SELECT collections FROM tools WHERE resource_id = 41"), 1);
}

TEST_F(Dashboard, RemovalNeedsAnIntegerId) {
  Tool(7, bob_);
  Collect(alice_, "tool", 7, "2024-03-01 00:00:00");
  // The id segment must parse whole as a signed 64-bit integer. Letters, a trailing letter, a
  // fraction, an encoded leading space and a 20-digit value beyond the int64 range each get 400
  // and leave the row in place.
  for (const char* id : {"abc", "7x", "1.5", "%207", "99999999999999999999"}) {
    SCOPED_TRACE(id);
    auto res = Srv().Send("DELETE", std::string("/users/collection/tool/") + id + "/", Json::object(), Token(alice_));
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, R"({"message":"Invalid resource ID","data":null})");
  }
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM collections"), 1);
  // A leading plus sign still parses to 7 and removes alice's row.
  auto res = Srv().Send("DELETE", "/users/collection/tool/+7/", Json::object(), Token(alice_));
  EXPECT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM collections"), 0);
}

TEST_F(Dashboard, SubmissionsAndStatusViewsListEveryStatus) {
  // Alice submitted tools 1 and 2, co-authors project 10 and contributes to course 20. Bob's tool
  // 3 and project 11, which alice did not author, must not appear.
  Tool(1, alice_, "approved", "2024-01-01 10:00:00");
  Tool(2, alice_, "rejected", "2024-01-02 10:00:00");
  Tool(3, bob_, "pending", "2024-01-03 10:00:00");
  // Tool 2 gets an audit time and a reject reason, and tool 1 only an audit time. Tool 1 gets two
  // images, of which a.png has the lower sort_order.
  Db().Exec("UPDATE tools SET audit_time = '2024-01-05 12:00:00', reject_reason = 'too thin' WHERE resource_id = 2;\n"
            "UPDATE tools SET audit_time = '2024-01-04 12:00:00' WHERE resource_id = 1;\n"
            "INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES (1, 'b.png', 2), (1, 'a.png', 1)");
  Project(10, {bob_, alice_}, "p.png", "pending", "2024-01-06 10:00:00");  // alice is a co-author
  Project(11, {bob_}, "p.png");
  Course(20, {alice_, bob_});
  Db().Exec("UPDATE courses SET status = 'approved'");  // courses are reported as pending all the same

  auto summit = Srv().GetAuth("/users/summit", Token(alice_));
  ASSERT_EQ(summit.status, 200) << summit.body;
  auto view = summit.Json();
  // Tool 2 was both created and audited after tool 1, and it comes first.
  EXPECT_EQ(Ids(view["tools"]), (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(Ids(view["resources"]), (std::vector<int64_t>{10}));
  EXPECT_EQ(Ids(view["teaches"]), (std::vector<int64_t>{20}));

  const auto toolKeys = Sorted({"resourceId", "resourceType", "resourceName", "introduce", "image", "images", "catagory",
                                "status", "auditStatus", "submitTime", "auditTime", "rejectReason"});
  const auto& rejected = view["tools"][0];
  EXPECT_EQ(SortedKeys(rejected), toolKeys);
  EXPECT_EQ(rejected["resourceType"], "tool");
  EXPECT_EQ(rejected["resourceName"], "Tool 2");
  // Here introduce repeats the name rather than the description, unlike in the collection view.
  EXPECT_EQ(rejected["introduce"], "Tool 2");
  EXPECT_EQ(rejected["catagory"], "dev");
  EXPECT_EQ(rejected["status"], "rejected");
  EXPECT_EQ(rejected["auditStatus"], "rejected");
  EXPECT_EQ(rejected["submitTime"], "2024-01-02 10:00:00");
  EXPECT_EQ(rejected["auditTime"], "2024-01-05 12:00:00");
  EXPECT_EQ(rejected["rejectReason"], "too thin");
  EXPECT_EQ(rejected["image"], Json::array());
  EXPECT_EQ(rejected["images"], Json::array());
  const auto& approved = view["tools"][1];
  EXPECT_EQ(approved["status"], "approved");
  EXPECT_EQ(approved["rejectReason"], "");
  EXPECT_EQ(approved["image"], Json({"a.png"}));
  EXPECT_EQ(approved["images"], Json({"a.png"}));

  const auto& project = view["resources"][0];
  EXPECT_EQ(SortedKeys(project), Sorted({"resourceId", "resourceType", "resourceName", "introduce", "catagory", "status",
                                         "auditStatus", "submitTime", "auditTime", "rejectReason"}));
  EXPECT_EQ(project["resourceType"], "project");
  EXPECT_EQ(project["status"], "pending");
  // No audit_time was set for project 10, so auditTime is JSON null, whereas rejectReason for the
  // approved tool is an empty text.
  EXPECT_TRUE(project["auditTime"].is_null());

  const auto& course = view["teaches"][0];
  EXPECT_EQ(SortedKeys(course), Sorted({"resourceId", "resourceType", "resourceName", "introduce", "semester",
                                        "submitTime", "status", "auditStatus"}));
  EXPECT_EQ(course["resourceType"], "course");
  EXPECT_EQ(course["semester"], "2024 fall");
  EXPECT_EQ(course["status"], "pending");
  EXPECT_EQ(course["auditStatus"], "pending");
  EXPECT_EQ(course["submitTime"], "2024-01-01 10:00:00");

  // The status view: the same tools and projects, and never a course group.
  auto status = Srv().GetAuth("/users/status", Token(alice_));
  ASSERT_EQ(status.status, 200) << status.body;
  auto statusView = status.Json();
  // Groups are compared whole, item for item, against the submission view.
  EXPECT_EQ(statusView["tools"], view["tools"]);
  EXPECT_EQ(statusView["resources"], view["resources"]);
  EXPECT_EQ(statusView["teaches"], Json::array());
}

// Tool 12 is bob's (approved, reason "r0"), project 20 has bob and carol as authors (rejected).
TEST_F(Dashboard, OwnerStatusChangeFollowsTheKindAndOwnershipRules) {
  struct Case {
    std::string name;
    std::string path;
    std::string body;
    bool asOwner;
    int status;
    std::string message;
    std::string toolStatus, projectStatus;
  };
  // Each case gives the expected HTTP status, the message for non-200 answers and the status both
  // rows must hold afterwards. Only the first two cases and the last one change a row. A stranger
  // asking for approved gets the approval refusal rather than the ownership one. An unknown
  // project id fails as not the author, while an unknown tool id fails as not found.
  const Case cases[] = {
      {"tool by its submitter", "/users/status/tool/12/statu", R"({"action":"offline"})", true, 200, "", "offline",
       "rejected"},
      {"project by an author", "/users/status/project/20/statu", R"({"action":"pending","state":"x"})", true, 200, "",
       "approved", "pending"},
      {"tool by another user", "/users/status/tool/12/statu", R"({"action":"offline"})", false, 500,
       "unauthorized: user is not the submitter", "approved", "rejected"},
      {"project by a non-author", "/users/status/project/20/statu", R"({"action":"pending"})", false, 500,
       "unauthorized: user is not the author", "approved", "rejected"},
      {"tool without a row", "/users/status/tool/404/statu", R"({"action":"offline"})", true, 500,
       "resource not found", "approved", "rejected"},
      {"project without a row", "/users/status/project/404/statu", R"({"action":"offline"})", true, 500,
       "unauthorized: user is not the author", "approved", "rejected"},
      {"course", "/users/status/course/3/statu", R"({"action":"pending"})", true, 500,
       "status update not supported for course", "approved", "rejected"},
      {"plural kind", "/users/status/tools/12/statu", R"({"action":"pending"})", true, 500, "invalid resource type",
       "approved", "rejected"},
      {"approved", "/users/status/tool/12/statu", R"({"action":"approved"})", true, 500, kRefusal,
       "approved", "rejected"},
      {"Approved", "/users/status/project/20/statu", R"({"action":"Approved"})", true, 500, kRefusal,
       "approved", "rejected"},
      {"APPROVED with blanks", "/users/status/project/20/statu", R"({"action":"APPROVED  "})", true, 500,
       kRefusal, "approved", "rejected"},
      {"approved with an accent", "/users/status/project/20/statu", R"({"action":"appróved"})", true, 500,
       kRefusal, "approved", "rejected"},
      {"approved by a stranger", "/users/status/tool/12/statu", R"({"action":"approved"})", false, 500,
       kRefusal, "approved", "rejected"},
      {"no action", "/users/status/tool/12/statu", R"({"state":"x"})", true, 400, "Invalid request data", "approved",
       "rejected"},
      {"empty action", "/users/status/tool/12/statu", R"({"action":""})", true, 400, "Invalid request data",
       "approved", "rejected"},
      {"approve is just a text", "/users/status/tool/12/statu", R"({"action":"approve"})", true, 200, "", "approve",
       "rejected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Db().Exec("DELETE FROM tools;\nDELETE FROM projects;\nDELETE FROM project_authors;\n"
              "DELETE FROM resource_status_logs;");
    Tool(12, bob_, "approved");
    Db().Exec("UPDATE tools SET reject_reason = 'r0'");
    // Owners act with bob's token and strangers with alice's. The project's second author, alice_
    // + 1000, is an id belonging to neither test user.
    Project(20, {bob_, alice_ + 1000}, "", "rejected");

    auto res = Srv().Send("PUT", c.path, Json::parse(c.body), Token(c.asOwner ? bob_ : alice_));
    EXPECT_EQ(res.status, c.status) << res.body;
    // A failed request must leave no log row and no audit time on either table.
    if (c.status != 200) {
      EXPECT_EQ(res.Json()["message"], c.message);
      EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM resource_status_logs"), 0);
      EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM tools WHERE audit_time IS NOT NULL"), 0);
      EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM projects WHERE audit_time IS NOT NULL"), 0);
    }
    EXPECT_EQ(Db().QueryText("SELECT status FROM tools WHERE resource_id = 12"), c.toolStatus);
    EXPECT_EQ(Db().QueryText("SELECT status FROM projects WHERE project_id = 20"), c.projectStatus);
    // The seeded reject reason r0 survives every case, successful ones included.
    EXPECT_EQ(Db().QueryText("SELECT reject_reason FROM tools WHERE resource_id = 12"), "r0");
  }
}

TEST_F(Dashboard, OwnerStatusChangeAnswersAndLogs) {
  Tool(12, bob_, "approved");
  Db().Exec("INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES (1, 'tool', 12, NOW())");
  // Tool 12 must be on the public /tools/profile list before the change, so that its absence later
  // shows the offline status took effect.
  ASSERT_NE(Srv().Get("/tools/profile").body.find("Tool 12"), std::string::npos);

  auto res = Srv().Send("PUT", "/users/status/tool/12/statu", {{"action", "offline"}}, Token(bob_));
  ASSERT_EQ(res.status, 200) << res.body;
  auto answer = res.Json();
  EXPECT_EQ(SortedKeys(answer), (std::vector<std::string>{"manipulate", "message"}));
  EXPECT_EQ(answer["message"], "success");
  const auto& change = answer["manipulate"];
  EXPECT_EQ(SortedKeys(change), (std::vector<std::string>{"newstatus", "oldestatus", "operateTime", "operator",
                                                          "resourceId", "resourceType"}));
  // resourceId comes back as text, and the old status key is spelled oldestatus.
  EXPECT_EQ(change["resourceId"], "12");
  EXPECT_EQ(change["resourceType"], "tool");
  EXPECT_EQ(change["newstatus"], "offline");
  EXPECT_EQ(change["oldestatus"], "approved");
  EXPECT_EQ(change["operator"], "user");
  std::string at = change["operateTime"];
  // operateTime must be a 19-character date-time such as 2024-01-02 10:00:00, checked by its
  // length and the separators at positions 4, 10 and 13.
  ASSERT_EQ(at.size(), 19u) << at;
  EXPECT_EQ(at[10], ' ');
  EXPECT_EQ(at[4], '-');
  EXPECT_EQ(at[13], ':');

  // Exactly one log row records the move, with bob as operator and a NULL reject reason, and the
  // tool's audit_time is set too.
  EXPECT_EQ(Db().Query("SELECT resource_type, resource_id, old_status, new_status, CAST(operator_id AS CHAR), "
                       "reject_reason FROM resource_status_logs"),
            (std::vector<std::vector<std::optional<std::string>>>{
                {"tool", "12", "approved", "offline", Str(bob_), std::nullopt}}));
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM tools WHERE audit_time IS NOT NULL"), 1);
  // Off the public list now.
  EXPECT_EQ(Srv().Get("/tools/profile").body.find("Tool 12"), std::string::npos);

  // Any number of moves, each one logged with its predecessor.
  res = Srv().Send("PUT", "/users/status/tool/12/statu", {{"action", "pending"}}, Token(bob_));
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Json()["manipulate"]["oldestatus"], "offline");
  EXPECT_EQ(Db().QueryInt("SELECT COUNT(*) FROM resource_status_logs WHERE old_status = 'offline' AND "
                          "new_status = 'pending' AND operator_id = " + Str(bob_)),
            1);

  // Set back to pending, a project is queued for the administrators again.
  Project(20, {bob_}, "", "rejected");
  res = Srv().Send("PUT", "/users/status/project/20/statu", {{"action", "pending"}}, Token(bob_));
  ASSERT_EQ(res.status, 200) << res.body;
  // The administrator token is made for id 1 with role admin. The queued item must carry an audit
  // time set by the owner's change.
  auto queue = Srv().GetAuth("/admin/pending?type=project", Srv().Token(1, "boss", "admin")).Json();
  ASSERT_EQ(queue["total"], 1) << queue.dump();
  EXPECT_EQ(queue["data"][0]["id"], 20);
  EXPECT_NE(queue["data"][0]["auditTime"], nullptr);
}

}  // namespace
