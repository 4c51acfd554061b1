/*
 * Checks the course catalogue endpoints end to end: the list, the search, the detail, the
 * resources and the textbook download. Each test seeds rows through AddCourse and db_, sends HTTP
 * requests through srv_, and compares the JSON field by field or byte for byte. SeedThree gives
 * three courses whose views, loves, credits, dates and resource counts all differ, so each sort
 * key yields an order the tests can tell apart. Query values in Chinese are percent-encoded UTF-8,
 * with the decoded text beside each one.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/catalogue_suite.h"
#include "support/json_keys.h"

namespace {

using testing_support::CatalogueSuite;
using testing_support::CourseSeed;
using Json = nlohmann::ordered_json;
using testing_support::Keys;
using testing_support::Names;
using testing_support::Sorted;

// The tests get srv_, db_ and AddCourse from CatalogueSuite; kDatabase names the test database for
// this fixture.
class CatalogueCourses : public CatalogueSuite<CatalogueCourses> {
 public:
  static constexpr const char* kDatabase = "cat_courses";

 protected:
  // Three courses with distinct values for every ordering.
  static void SeedThree() {
    // Worked values: resources are web plus upload links, so 数据结构 has 2, 操作系统 has 3 and 线性代数 has
    // 0. Live collections are 0, 2 and 1. By creation date, 线性代数 (March) is newest, then 操作系统
    // (February), then 数据结构 (January).
    AddCourse({.name = "数据结构", .semester = "2024春", .credit = 4, .status = "pending",
               .created = "2024-01-01 10:00:00", .views = 10, .loves = 1, .teachers = {"王", "李"},
               .categories = {"必修", "专业"}, .webResources = 1, .uploadResources = 1});
    AddCourse({.name = "线性代数", .semester = "2023秋", .credit = 3, .created = "2024-03-01 10:00:00", .views = 30,
               .loves = 3, .teachers = {"张"}, .categories = {"必修"}, .liveCollections = 2});
    AddCourse({.name = "操作系统", .semester = "2024春", .credit = 5, .status = "rejected",
               .created = "2024-02-01 10:00:00", .views = 20, .loves = 2, .webResources = 2, .uploadResources = 1,
               .liveCollections = 1});
  }
};

// With no courses, both endpoints answer 200 with null rather than an empty array. Comparing the
// exact body also fixes the key order.
TEST_F(CatalogueCourses, EmptyCatalogueAnswersNull) {
  for (const char* path : {"/course", "/course/search"}) {
    auto res = srv_->Get(path);
    ASSERT_EQ(res.status, 200) << path;
    EXPECT_EQ(res.body, R"({"courses_agg":null,"message":"success"})") << path;
  }
}

TEST_F(CatalogueCourses, ListItemShape) {
  SeedThree();
  auto res = srv_->Get("/course");
  ASSERT_EQ(res.status, 200) << res.body;
  Json body = res.Json();
  EXPECT_EQ(Keys(body), (std::vector<std::string>{"courses_agg", "message"}));
  // Trace: "2023秋" sorts before "2024春", and the two 2024春 courses tie on semester, so 数据结构
  // (inserted first) precedes 操作系统.
  Json list = body["courses_agg"];
  // Every status is listed; the default order is semester, then id.
  ASSERT_EQ(Names(list), (std::vector<std::string>{"线性代数", "数据结构", "操作系统"}));

  const Json& ds = list[1];
  EXPECT_EQ(Keys(ds), Sorted({"id", "courseId", "name", "code", "semester", "type", "teacher", "credit", "resources",
                              "likes", "resourceType", "cover", "views", "loves", "collections"}));
  // id and courseId are the same value under two names.
  EXPECT_EQ(ds["id"], ds["courseId"]);
  EXPECT_EQ(ds["code"], "");
  EXPECT_EQ(ds["semester"], "2024春");
  EXPECT_EQ(ds["type"], "必修");  // first category
  EXPECT_EQ(ds["teacher"], "王");  // first teacher, as text
  EXPECT_EQ(ds["credit"], 4);
  // 2 is one web link plus one upload for 数据结构.
  EXPECT_EQ(ds["resources"], 2);
  EXPECT_EQ(ds["likes"], 1);
  EXPECT_EQ(ds["loves"], 1);
  EXPECT_EQ(ds["resourceType"], "course");
  EXPECT_EQ(ds["cover"], "/uploads/数据结构.png");
  EXPECT_EQ(ds["views"], 10);
  // collections comes from the live rows, not a stored column: 数据结构 has none and 线性代数 has 2.
  EXPECT_EQ(ds["collections"], 0);
  EXPECT_EQ(list[0]["collections"], 2);

  // 操作系统 was seeded without categories or teachers, so type and teacher fall back to empty
  // strings. Its 3 resources are two web links plus one upload.
  const Json& os = list[2];
  EXPECT_EQ(os["type"], "");
  EXPECT_EQ(os["teacher"], "");
  EXPECT_EQ(os["resources"], 3);
}

// Every case runs on the SeedThree data. Loves (3/2/1), views (30/20/10) and newest
// (March/February/January) all give the same order. 学分最高 orders credits 5, 4, 3 and 最多资料 orders
// resource counts 3, 2, 0.
TEST_F(CatalogueCourses, ListFiltersSortsAndOffsets) {
  SeedThree();
  using V = std::vector<std::string>;
  // Sort values the list does not recognise, such as collections or the capitalised Loves, fall
  // back to this default order.
  const V byDefault{"线性代数", "数据结构", "操作系统"};
  struct Case {
    std::string query;
    V want;
  } cases[] = {
      {"", byDefault},
      {"sort=collections", byDefault},
      {"sort=%E6%9C%80%E5%A4%9A%E6%94%B6%E8%97%8F", byDefault},  // 最多收藏
      {"sort=Loves", byDefault},
      {"sort=loves", {"线性代数", "操作系统", "数据结构"}},
      {"sort=%E6%9C%80%E5%A4%9A%E7%82%B9%E8%B5%9E", {"线性代数", "操作系统", "数据结构"}},  // 最多点赞
      {"sort=views", {"线性代数", "操作系统", "数据结构"}},
      {"sort=%E6%9C%80%E5%A4%9A%E6%B5%8F%E8%A7%88", {"线性代数", "操作系统", "数据结构"}},  // 最多浏览
      {"sort=newest", {"线性代数", "操作系统", "数据结构"}},
      {"sort=%E6%9C%80%E6%96%B0", {"线性代数", "操作系统", "数据结构"}},              // 最新
      {"sort=%E5%AD%A6%E5%88%86%E6%9C%80%E9%AB%98", {"操作系统", "数据结构", "线性代数"}},  // 学分最高
      {"sort=%E6%9C%80%E5%A4%9A%E8%B5%84%E6%96%99", {"操作系统", "数据结构", "线性代数"}},  // 最多资料
      {"semester=2024%E6%98%A5", {"数据结构", "操作系统"}},
      {"category=%E5%BF%85%E4%BF%AE", {"线性代数", "数据结构"}},                          // 必修
      {"category=%E4%B8%93%E4%B8%9A&category=%E5%BF%85%E4%BF%AE", {"线性代数", "数据结构"}},  // 专业|必修
      {"category=%E4%B8%93%E4%B8%9A", {"数据结构"}},
      {"limit=1", {"线性代数"}},
      {"limit=1&cursor=1", {"数据结构"}},
      {"limit=2&cursor=2", {"操作系统"}},
      {"cursor=abc", byDefault},
      {"cursor=", byDefault},
      {"cursor=1x", byDefault},  // not an integer: 0
      {"cursor=3", {}},
      {"limit=", {}},
      {"limit=abc", {}},
  };
  // cursor is an offset into the ordered list, so limit=1&cursor=1 skips 线性代数. Cursor text that is
  // not wholly an integer ("abc", "", "1x") counts as 0, and offset 3 passes all three courses. An
  // empty or non-numeric limit returns nothing rather than everything. Several category values are
  // OR'd: 专业 or 必修 matches each of two courses once.
  for (const auto& c : cases) {
    auto res = srv_->Get("/course?" + c.query);
    ASSERT_EQ(res.status, 200) << c.query << ": " << res.body;
    Json list = res.Json()["courses_agg"];
    EXPECT_EQ(Names(list), c.want) << c.query;
    // An empty result is always JSON null here, never [].
    if (c.want.empty()) {
      EXPECT_TRUE(list.is_null()) << c.query;
    }
  }
}

// Resource counts are a=1, b=2, c=1, d=0, so b leads and d trails. Positions 1 and 2 are checked
// only by count, because the tie between a and c is left to the database statement.
TEST_F(CatalogueCourses, MostMaterialsKeepsTheStatementOrderAmongEqualCounts) {
  AddCourse({.name = "a", .webResources = 1});
  AddCourse({.name = "b", .uploadResources = 2});
  AddCourse({.name = "c", .webResources = 1});
  AddCourse({.name = "d"});
  Json list = srv_->Get("/course?sort=%E6%9C%80%E5%A4%9A%E8%B5%84%E6%96%99").Json()["courses_agg"];
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["name"], "b");
  EXPECT_EQ(list[0]["resources"], 2);
  EXPECT_EQ(list[3]["name"], "d");
  // Two courses with one resource each: their relative order is the statement's.
  EXPECT_EQ(list[1]["resources"], 1);
  EXPECT_EQ(list[2]["resources"], 1);
}

// Search orders newest first and includes pending and rejected courses. Keyword matches course
// names only: 数据 hits 数据结构, and 代数 combined with 必修 narrows to 线性代数. The offset and null-on-empty
// rules match the list.
TEST_F(CatalogueCourses, Search) {
  SeedThree();
  using V = std::vector<std::string>;
  struct Case {
    std::string query;
    V want;
  } cases[] = {
      {"", {"线性代数", "操作系统", "数据结构"}},  // newest first, each once despite two categories
      {"keyword=%E6%95%B0%E6%8D%AE", {"数据结构"}},       // 数据
      {"keyword=%E5%BF%85%E4%BF%AE", {}},                 // 必修 is a category, not a name
      {"keyword=about", {}},                              // the description is not searched
      {"category=%E5%BF%85%E4%BF%AE", {"线性代数", "数据结构"}},
      {"category=%E4%B8%93%E4%B8%9A&category=%E5%BF%85%E4%BF%AE", {"线性代数", "数据结构"}},
      {"keyword=%E4%BB%A3%E6%95%B0&category=%E5%BF%85%E4%BF%AE", {"线性代数"}},  // 代数 + 必修
      {"limit=1&cursor=1", {"操作系统"}},
      {"limit=", {}},
  };
  for (const auto& c : cases) {
    auto res = srv_->Get("/course/search?" + c.query);
    ASSERT_EQ(res.status, 200) << c.query << ": " << res.body;
    Json list = res.Json()["courses_agg"];
    EXPECT_EQ(Names(list), c.want) << c.query;
    if (c.want.empty()) {
      EXPECT_TRUE(list.is_null()) << c.query;
    }
  }

  // Search items differ from list items. teacher and category are full arrays (null when empty),
  // and collections is the live count, so 操作系统 at index 1 shows 1.
  Json list = srv_->Get("/course/search").Json()["courses_agg"];
  const Json& ds = list[2];
  EXPECT_EQ(Keys(ds), Sorted({"courseId", "resourceType", "name", "teacher", "category", "semester", "credit", "cover",
                              "views", "loves", "collections"}));
  EXPECT_EQ(ds["teacher"], (Json{"王", "李"}));
  EXPECT_EQ(ds["category"], (Json{"必修", "专业"}));
  EXPECT_EQ(ds["credit"], 4);
  const Json& os = list[1];
  EXPECT_TRUE(os["teacher"].is_null());
  EXPECT_TRUE(os["category"].is_null());
  EXPECT_EQ(os["collections"], 1);
}

// storedCollections 77 and liveCollections 2 are different so the test can tell which one the
// detail reads.
TEST_F(CatalogueCourses, Detail) {
  int64_t ann = db_->AddUser("ann");
  int64_t bob = db_->AddUser("bob");
  int64_t id = AddCourse({.name = "数据结构", .credit = 4, .status = "pending", .created = "2024-03-05 14:07:09",
                          .views = 10, .loves = 6, .storedCollections = 77, .teachers = {"王", "李", "赵"},
                          .categories = {"必修", "专业"}, .liveCollections = 2});
  db_->Exec("INSERT INTO course_contributors (course_id, user_id) VALUES (?, ?), (?, ?)", id, ann, id, bob);
  int64_t web = db_->Insert(
      "INSERT INTO course_resources_web (course_id, resource_intro, resource_url, created_at) "
      "VALUES (?, NULL, 'https://example.com/slides', '2024-01-01 00:00:00')",
      id);
  int64_t file = db_->Insert(
      "INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, created_at) "
      "VALUES (?, '教材', '/uploads/files/book.pdf', '2024-01-01 00:00:00')",
      id);
  // Three comments are inserted, but one has deleted_at set, so comment_total is 2. The comments
  // array itself still comes back empty.
  db_->Exec(
      "INSERT INTO comments (resource_type, resource_id, user_id, content, created_at, updated_at, deleted_at) "
      "VALUES ('course', ?, ?, 'one', NOW(), NOW(), NULL), ('course', ?, ?, 'two', NOW(), NOW(), NULL), "
      "('course', ?, ?, 'gone', NOW(), NOW(), NOW())",
      id, ann, id, ann, id, ann);

  auto res = srv_->Get(fmt::format("/course/{}", id));
  ASSERT_EQ(res.status, 200) << res.body;
  Json body = res.Json();
  EXPECT_EQ(Keys(body), (std::vector<std::string>{"courses", "message"}));
  ASSERT_EQ(body["courses"].size(), 1u);
  const Json& c = body["courses"][0];
  // Both "catagory" (the first category as text) and "category" (the full array) are present.
  EXPECT_EQ(Keys(c), Sorted({"courseId", "resourceType", "name", "description", "catagory", "category", "teacher",
                             "semester", "credit", "cover", "url_form", "upload_form", "contributor", "collections",
                             "views", "likes", "loves", "isliked", "iscollected", "comment_total", "comments",
                             "createdAt"}));
  EXPECT_EQ(c["courseId"], id);
  EXPECT_EQ(c["description"], "about 数据结构");
  EXPECT_EQ(c["catagory"], "必修");
  EXPECT_EQ(c["category"], (Json{"必修", "专业"}));
  EXPECT_EQ(c["teacher"], (Json{"王", "李", "赵"}));
  EXPECT_EQ(c["credit"], 4);
  // A NULL resource_intro comes back as "". Comparing dump() strings also fixes the key order
  // inside each entry.
  EXPECT_EQ(c["url_form"].dump(),
            fmt::format(R"([{{"resource_id":{},"resource_intro":"","resource_url":"https://example.com/slides"}}])",
                        web));
  EXPECT_EQ(c["upload_form"].dump(),
            fmt::format(R"([{{"resource_id":{},"resource_intro":"教材","resource_upload":"/uploads/files/book.pdf"}}])",
                        file));
  EXPECT_EQ(c["contributor"], (Json{"ann", "bob"}));
  EXPECT_EQ(c["collections"], 77);  // the stored column, unlike the lists
  EXPECT_EQ(c["views"], 10);
  EXPECT_EQ(c["likes"], 6);
  EXPECT_EQ(c["loves"], 6);
  EXPECT_EQ(c["isliked"], false);
  EXPECT_EQ(c["iscollected"], false);
  EXPECT_EQ(c["comment_total"], 2);
  EXPECT_EQ(c["comments"].dump(), "[]");
  // createdAt keeps only the date part of 2024-03-05 14:07:09.
  EXPECT_EQ(c["createdAt"], "2024-03-05");

  // A course with no related rows gives an empty catagory string, null arrays and comment_total 0.
  int64_t bare = AddCourse({.name = "空"});
  Json b = srv_->Get(fmt::format("/course/{}", bare)).Json()["courses"][0];
  EXPECT_EQ(b["catagory"], "");
  EXPECT_TRUE(b["category"].is_null());
  EXPECT_TRUE(b["teacher"].is_null());
  EXPECT_TRUE(b["url_form"].is_null());
  EXPECT_TRUE(b["upload_form"].is_null());
  EXPECT_TRUE(b["contributor"].is_null());
  EXPECT_EQ(b["comment_total"], 0);

  // An unknown numeric id and a non-numeric id both get the same 404 body.
  for (const char* path : {"/course/424242", "/course/abc"}) {
    auto missing = srv_->Get(path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(missing.body, R"({"message":"Course not found","data":null})") << path;
  }
}

// Web resources come ordered by sort_order, then created_at. early and late share sort_order 0 and
// are ordered by date; last has sort_order 1, so it comes after them despite its January date.
TEST_F(CatalogueCourses, Resources) {
  int64_t id = AddCourse({.name = "c"});
  db_->Exec("INSERT INTO course_resources_web (course_id, resource_intro, resource_url, sort_order, created_at) VALUES "
      "(?, 'late', 'u3', 0, '2024-03-01 00:00:00'), (?, 'last', 'u4', 1, '2024-01-01 00:00:00'), "
      "(?, 'early', 'u1', 0, '2024-01-01 00:00:00')", id, id, id);
  db_->Exec("INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, sort_order, created_at) "
      "VALUES (?, NULL, NULL, 0, '2024-01-01 00:00:00')", id);

  auto res = srv_->Get(fmt::format("/course/{}/resources", id));
  ASSERT_EQ(res.status, 200) << res.body;
  Json data = res.Json()["data"];
  EXPECT_EQ(Keys(data), (std::vector<std::string>{"upload_form", "url_form"}));
  std::vector<std::string> intros;
  for (const auto& r : data["url_form"]) intros.push_back(r["resource_intro"]);
  EXPECT_EQ(intros, (std::vector<std::string>{"early", "late", "last"}));
  EXPECT_EQ(Keys(data["url_form"][0]), (std::vector<std::string>{"resource_id", "resource_intro", "resource_url"}));
  // The upload row has a NULL intro and a NULL path, and both come back as "".
  EXPECT_EQ(data["upload_form"][0]["resource_intro"], "");
  EXPECT_EQ(data["upload_form"][0]["resource_upload"], "");

  // An unknown course is not a 404 here: it answers 200 with both lists null.
  auto none = srv_->Get("/course/424242/resources");
  ASSERT_EQ(none.status, 200);
  EXPECT_EQ(none.body, R"({"data":{"upload_form":null,"url_form":null},"message":"success"})");
}

// The download answers with the stored path as content and needs a bearer token.
TEST_F(CatalogueCourses, TextbookDownload) {
  int64_t ann = db_->AddUser("ann");
  int64_t mine = AddCourse({.name = "mine"});
  int64_t other = AddCourse({.name = "other"});
  int64_t book = db_->Insert("INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, created_at) "
      "VALUES (?, 'book', '/uploads/files/book.pdf', NOW())", mine);
  int64_t empty = db_->Insert("INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, created_at) "
      "VALUES (?, 'nothing', NULL, NOW())", mine);
  std::string token = srv_->Token(ann, "ann");

  auto ok = srv_->GetAuth(fmt::format("/course/{}/textbooks/{}/download", mine, book), token);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"content":"/uploads/files/book.pdf","message":"success"})");
  // A NULL resource_upload yields empty content, still with success.
  auto blank = srv_->GetAuth(fmt::format("/course/{}/textbooks/{}/download", mine, empty), token);
  EXPECT_EQ(blank.body, R"({"content":"","message":"success"})");

  // Pairing a textbook with a course it does not belong to answers 500 "textbook not found", not
  // 404.
  auto foreign = srv_->GetAuth(fmt::format("/course/{}/textbooks/{}/download", other, book), token);
  EXPECT_EQ(foreign.status, 500);
  EXPECT_EQ(foreign.body, R"({"message":"textbook not found","data":null})");

  auto anonymous = srv_->Get(fmt::format("/course/{}/textbooks/{}/download", mine, book));
  EXPECT_EQ(anonymous.status, 401);
}

// Listing courses makes the server print a debug line with the live count for course 1015; course
// 1017 gets no such line.
TEST_F(CatalogueCourses, TracedCoursesPrintTheirLiveCount) {
  AddCourse({.name = "traced", .liveCollections = 2, .id = 1015});
  AddCourse({.name = "quiet", .id = 1017});
  ASSERT_EQ(srv_->Get("/course").status, 200);
  EXPECT_TRUE(srv_->WaitForLog("[DEBUG] Course 1015: collections=2 (from real-time query)"));
  EXPECT_EQ(srv_->Stdout().find("[DEBUG] Course 1017"), std::string::npos);
}

}  // namespace
