// Likes, collections and view counters of tools, projects and courses, end to end.
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using testing_support::HttpResponse;
using testing_support::TestDatabase;
using testing_support::TestServer;

// What tells the three kinds apart for these routes.
struct Kind {
  const char* name;
  const char* base;  // path prefix up to the id
  const char* table;
  const char* key;
  // Value stored in resource_type of likes and collections rows for this kind.
  const char* literal;
  // Path words for the view and collect routes differ per kind; projects, for example, use view
  // and collected.
  const char* viewWord;
  const char* collectWord;
  // Key under which the like answer reports the count.
  const char* likeKey;
  bool collectionsFromRows;  // tools and projects count rows; courses read their column
  // Expected prefixes of the 500 message when the like or collect insert fails.
  const char* likeFailed;
  const char* collectFailed;
};

const Kind kKinds[] = {
    {"tool", "/tools/", "tools", "resource_id", "tool", "views", "collections", "likes", true,
     "failed to add like: ", "failed to collect tool: "},
    {"project", "/projects/", "projects", "project_id", "project", "view", "collected", "likecounts", true,
     "failed to like project: ", "failed to collect project: "},
    {"course", "/course/", "courses", "course_id", "course", "view", "collections", "likes", false,
     "failed to like course: ", "failed to collect course: "},
};

// Joins prefix, id and word. For example, the project kind with id 1 and word like gives
// /projects/1/like.
std::string Path(const Kind& k, std::string_view id, std::string_view word) {
  return fmt::format("{}{}/{}", k.base, id, word);
}

// Exact like answer text, with fmt writing the bool as true or false. A tool liked with count 4
// gives {"data":{"isliked":true,"likes":4},"message":"success"}.
std::string LikeBody(const Kind& k, bool liked, int n) {
  return fmt::format(R"({{"data":{{"isliked":{},"{}":{}}},"message":"success"}})", liked, k.likeKey, n);
}

// The key order, collections then iscollected, must match the server's answer text exactly.
std::string CollectBody(bool collected, int n) {
  return fmt::format(R"({{"data":{{"collections":{},"iscollected":{}}},"message":"success"}})", n, collected);
}

std::string ViewBody(int n) { return fmt::format(R"({{"data":{{"views":{}}},"message":"success"}})", n); }

// Runs n requests at once, released together so that they overlap as much as they can.
std::vector<HttpResponse> InParallel(int n, const std::function<HttpResponse(int)>& request) {
  // Each thread writes only its own slot of answers, and all threads are joined before returning,
  // so the captured references stay valid for every thread's lifetime.
  std::vector<HttpResponse> answers(n);
  // The latch opens only when all n threads have arrived, so no request starts while threads are
  // still being created.
  std::latch start(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      answers[i] = request(i);
    });
  }
  for (auto& t : threads) t.join();
  return answers;
}

class EngagementTest : public ::testing::Test {
 protected:
  // One database and server are shared by every test in the suite. When no test database is
  // configured, db_ stays null and SetUp skips each test.
  static void SetUpTestSuite() {
    db_ = TestDatabase::Create("engagement");
    if (!db_) return;
    TestServer::Options options;
    options.dsn = db_->Dsn();
    server_ = TestServer::Start(options);
  }
  static void TearDownTestSuite() {
    server_.reset();
    db_.reset();
  }

  void SetUp() override {
    if (!db_) GTEST_SKIP() << "no test database configured";
    // Rows are wiped before each test so every kind starts from its seeded counters, and all
    // requests act as user 7.
    db_->Exec("DELETE FROM likes;\nDELETE FROM collections;\nDELETE FROM tools;\nDELETE FROM projects;\n"
              "DELETE FROM courses;");
    token_ = server_->Token(7, "alice");
  }

  // Resource row `id` of the kind with the given counters.
  void Seed(const Kind& k, int id, int loves, int collections, int views) {
    // Only tools need a submitter and status. For the tool kind, Seed(k, 1, 3, 0, 0) inserts
    // resource_id 1, submitter 1, status approved, loves 3, collections 0 and views 0.
    std::string extra = std::string(k.table) == "tools" ? "submitter_id, status, " : "";
    std::string extraValues = extra.empty() ? "" : "1, 'approved', ";
    db_->Exec(fmt::format("INSERT INTO {0} ({1}, {2}loves, collections, views, created_at, updated_at) "
                          "VALUES ({3}, {4}{5}, {6}, {7}, NOW(), NOW())",
                          k.table, k.key, extra, id, extraValues, loves, collections, views));
  }
  int64_t Counter(const Kind& k, std::string_view column, int id) {
    return db_->QueryInt(fmt::format("SELECT {} FROM {} WHERE {} = {}", column, k.table, k.key, id));
  }
  // The id is compared as quoted text, so it counts rows for ids such as 999 whether or not a
  // resource row exists.
  int64_t Rows(std::string_view table, const Kind& k, std::string_view id) {
    return db_->QueryInt(fmt::format("SELECT COUNT(*) FROM {} WHERE resource_type = '{}' AND resource_id = '{}'",
                                     table, k.literal, id));
  }

  static inline std::unique_ptr<TestDatabase> db_;
  static inline std::unique_ptr<TestServer> server_;
  std::string token_;
};

// On a like seeded at 3, the first POST raises loves to 4 with one row and the repeated POST
// changes nothing. The DELETEs bring it back to 3 with no row, once.
TEST_F(EngagementTest, LikeAndUnlikeAreNoOpsWhenRepeated) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    Seed(k, 1, 3, 0, 0);
    struct Step {
      const char* method;
      int loves;
      bool liked;
      int rows;
    };
    const Step steps[] = {{"POST", 4, true, 1}, {"POST", 4, true, 1}, {"DELETE", 3, false, 0}, {"DELETE", 3, false, 0}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.method);
      auto res = server_->Send(step.method, Path(k, "1", "like"), nullptr, token_);
      EXPECT_EQ(res.status, 200);
      EXPECT_EQ(res.Header("content-type"), "application/json; charset=utf-8");
      EXPECT_EQ(res.body, LikeBody(k, step.liked, step.loves));
      EXPECT_EQ(Counter(k, "loves", 1), step.loves);
      EXPECT_EQ(Rows("likes", k, "1"), step.rows);
    }
  }
}

TEST_F(EngagementTest, CollectAndUncollectReportTheKindsCount) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    // The stored column has drifted away from the rows: tools and projects answer the rows.
    Seed(k, 1, 0, 5, 0);
    struct Step {
      const char* method;
      bool collected;
      int rows;
      int column;
    };
    // The column goes from 5 to 6 and back to 5 while the row count goes to 1 and then 0. Tools
    // and projects answer the row count; courses answer the column, 6 or 5.
    const Step steps[] = {{"POST", true, 1, 6}, {"POST", true, 1, 6}, {"DELETE", false, 0, 5}, {"DELETE", false, 0, 5}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.method);
      auto res = server_->Send(step.method, Path(k, "1", k.collectWord), nullptr, token_);
      EXPECT_EQ(res.status, 200);
      EXPECT_EQ(res.body, CollectBody(step.collected, k.collectionsFromRows ? step.rows : step.column));
      EXPECT_EQ(Counter(k, "collections", 1), step.column);
      EXPECT_EQ(Rows("collections", k, "1"), step.rows);
    }
  }
}

// A like row exists while loves is 0: the row is deleted, and both the answer and the column
// report 0.
TEST_F(EngagementTest, UnlikeWithCounterAtZeroDeletesTheRowAndKeepsZero) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    Seed(k, 1, 0, 0, 0);
    db_->Exec(fmt::format("INSERT INTO likes (user_id, resource_type, resource_id, created_at) "
                          "VALUES (7, '{}', 1, NOW())",
                          k.literal));
    auto res = server_->Send("DELETE", Path(k, "1", "like"), nullptr, token_);
    EXPECT_EQ(res.body, LikeBody(k, false, 0));
    EXPECT_EQ(Counter(k, "loves", 1), 0);
    EXPECT_EQ(Rows("likes", k, "1"), 0);
  }
}

// With no row for id 999, like and collect still store their rows. The like answer counts 0.
// Collect counts 1 from rows for tools and projects, and 0 for courses. A view without a token
// answers 0.
TEST_F(EngagementTest, ResourcesWithoutARowAreStillLikedAndCollected) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    auto liked = server_->Send("POST", Path(k, "999", "like"), nullptr, token_);
    EXPECT_EQ(liked.body, LikeBody(k, true, 0));
    EXPECT_EQ(Rows("likes", k, "999"), 1);

    auto collected = server_->Send("POST", Path(k, "999", k.collectWord), nullptr, token_);
    EXPECT_EQ(collected.body, CollectBody(true, k.collectionsFromRows ? 1 : 0));
    EXPECT_EQ(Rows("collections", k, "999"), 1);

    auto viewed = server_->Send("POST", Path(k, "999", k.viewWord), nullptr, "");
    EXPECT_EQ(viewed.status, 200);
    EXPECT_EQ(viewed.body, ViewBody(0));
  }
}

// Requests carry no token; the counter seeded at 7 answers 8 and then 9.
TEST_F(EngagementTest, ViewsRiseForAnybody) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    Seed(k, 1, 0, 0, 7);
    auto first = server_->Request("POST", Path(k, "1", k.viewWord));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, ViewBody(8));
    auto second = server_->Request("POST", Path(k, "1", k.viewWord));
    EXPECT_EQ(second.body, ViewBody(9));
    EXPECT_EQ(Counter(k, "views", 1), 9);
  }
}

// Each path uses another kind's word; view, for instance, belongs to projects and courses, not
// tools.
TEST_F(EngagementTest, TheOtherKindsPathWordsAreNotRoutes) {
  const std::pair<const char*, const char*> wrong[] = {
      {"POST", "/tools/1/view"}, {"POST", "/projects/1/views"}, {"POST", "/projects/1/collections"},
      {"POST", "/course/1/collected"}, {"POST", "/course/1/views"}};
  for (const auto& [method, path] : wrong) {
    SCOPED_TRACE(path);
    auto res = server_->Send(method, path, nullptr, token_);
    EXPECT_EQ(res.status, 404);
  }
}

TEST_F(EngagementTest, FailedInsertsNameTheKindsOperation) {
  // An id that is no number cannot be stored in the integer resource_id column.
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    auto liked = server_->Send("POST", Path(k, "abc", "like"), nullptr, token_);
    EXPECT_EQ(liked.status, 500);
    EXPECT_TRUE(liked.Json()["message"].get<std::string>().starts_with(k.likeFailed)) << liked.body;
    EXPECT_TRUE(liked.Json()["data"].is_null());

    auto collected = server_->Send("POST", Path(k, "abc", k.collectWord), nullptr, token_);
    EXPECT_EQ(collected.status, 500);
    EXPECT_TRUE(collected.Json()["message"].get<std::string>().starts_with(k.collectFailed)) << collected.body;
  }
}

// Twenty overlapping repeats by user 7 must create one row and raise each counter once, from 5 to
// 6, while every request still answers as liked or collected. Twenty overlapping removals then
// bring both back to 5.
TEST_F(EngagementTest, ParallelRepeatsOfOneUserCountOnce) {
  constexpr int kRequests = 20;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    Seed(k, 1, 5, 5, 0);
    auto likes =
        InParallel(kRequests, [&](int) { return server_->Send("POST", Path(k, "1", "like"), nullptr, token_); });
    auto collects = InParallel(
        kRequests, [&](int) { return server_->Send("POST", Path(k, "1", k.collectWord), nullptr, token_); });
    for (int i = 0; i < kRequests; ++i) {
      EXPECT_EQ(likes[i].status, 200) << likes[i].body;
      EXPECT_TRUE(likes[i].Json()["data"]["isliked"].get<bool>());
      EXPECT_EQ(collects[i].status, 200) << collects[i].body;
      EXPECT_TRUE(collects[i].Json()["data"]["iscollected"].get<bool>());
    }
    EXPECT_EQ(Rows("likes", k, "1"), 1);
    EXPECT_EQ(Counter(k, "loves", 1), 6);
    EXPECT_EQ(Rows("collections", k, "1"), 1);
    EXPECT_EQ(Counter(k, "collections", 1), 6);

    // Racing removals lower the counters once, by the request that removed the row.
    auto unlikes =
        InParallel(kRequests, [&](int) { return server_->Send("DELETE", Path(k, "1", "like"), nullptr, token_); });
    auto uncollects = InParallel(
        kRequests, [&](int) { return server_->Send("DELETE", Path(k, "1", k.collectWord), nullptr, token_); });
    for (int i = 0; i < kRequests; ++i) {
      EXPECT_EQ(unlikes[i].status, 200) << unlikes[i].body;
      EXPECT_EQ(uncollects[i].status, 200) << uncollects[i].body;
    }
    EXPECT_EQ(Rows("likes", k, "1"), 0);
    EXPECT_EQ(Counter(k, "loves", 1), 5);
    EXPECT_EQ(Rows("collections", k, "1"), 0);
    EXPECT_EQ(Counter(k, "collections", 1), 5);
  }
}

// Likes and unlikes alternate by even and odd index and run together, so the final row may or may
// not exist. The check asks only that each counter equal 5 plus the rows left.
TEST_F(EngagementTest, RacingLikeAndUnlikeOfOneUserKeepCounterAndRowsTogether) {
  constexpr int kRequests = 20;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    Seed(k, 1, 5, 5, 0);
    for (const char* word : {"like", k.collectWord}) {
      SCOPED_TRACE(word);
      auto answers = InParallel(kRequests, [&](int i) {
        return server_->Send(i % 2 == 0 ? "POST" : "DELETE", Path(k, "1", word), nullptr, token_);
      });
      for (const auto& res : answers) EXPECT_EQ(res.status, 200) << res.body;
    }
    // Whichever request came last, the counter moved exactly with the caller's row.
    EXPECT_EQ(Counter(k, "loves", 1), 5 + Rows("likes", k, "1"));
    EXPECT_EQ(Counter(k, "collections", 1), 5 + Rows("collections", k, "1"));
  }
}

// Twenty distinct users, ids 100 to 119, each like, collect and view once, so every counter and
// row count must reach exactly 20.
TEST_F(EngagementTest, ParallelLikesOfManyUsersAllCount) {
  constexpr int kUsers = 20;
  std::vector<std::string> tokens;
  for (int i = 0; i < kUsers; ++i) tokens.push_back(server_->Token(100 + i, fmt::format("user{}", i)));
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    Seed(k, 1, 0, 0, 0);
    auto likes =
        InParallel(kUsers, [&](int i) { return server_->Send("POST", Path(k, "1", "like"), nullptr, tokens[i]); });
    auto collects = InParallel(
        kUsers, [&](int i) { return server_->Send("POST", Path(k, "1", k.collectWord), nullptr, tokens[i]); });
    auto views = InParallel(kUsers, [&](int) { return server_->Request("POST", Path(k, "1", k.viewWord)); });
    for (int i = 0; i < kUsers; ++i) {
      EXPECT_EQ(likes[i].status, 200) << likes[i].body;
      EXPECT_EQ(collects[i].status, 200) << collects[i].body;
      EXPECT_EQ(views[i].status, 200) << views[i].body;
    }
    EXPECT_EQ(Rows("likes", k, "1"), kUsers);
    EXPECT_EQ(Counter(k, "loves", 1), kUsers);
    EXPECT_EQ(Rows("collections", k, "1"), kUsers);
    EXPECT_EQ(Counter(k, "collections", 1), kUsers);
    EXPECT_EQ(Counter(k, "views", 1), kUsers);
  }
}

}  // namespace
