// Comment threads of tools, projects and courses: listing, writes and comment likes, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/test_db.h"
#include "support/test_server.h"

namespace {

using testing_support::HttpResponse;
using testing_support::TestDatabase;
using testing_support::TestServer;
using Keys = std::vector<std::string>;
// A plain json sorts its keys by byte order, as the server writes them.
using Sorted = nlohmann::json;

// What tells the three kinds apart in their threads.
struct Kind {
  // Only feeds SCOPED_TRACE, so a failure names the kind whose expectations broke.
  const char* name;
  // Route prefix before the resource id; Url turns "/tools/" into "/tools/1/comments...".
  const char* base;
  // Value of the resource_type column; Row writes it and the add test reads it back from the
  // stored row.
  const char* literal;
  // Page size when the query has no limit: 20 for tool and course, 10 for project.
  int defaultLimit;
  // When false, a cursor that is not a clean number starts the page at offset 0. The same flag
  // covers "%205", a space before the digit.
  bool leadingIntCursor;  // "5abc" skips 5
  // Whether each listed top-level comment carries "userId".
  bool itemUserId;
  // Whether listed top-level comments carry "avatar" beside "avater"; replies use replyAvatar
  // instead.
  bool itemAvatar;
  // Applies both to replies in a listing and to the answer of a reply write.
  bool replyAvatar;
  // Keys of the "data" object answering an add. They are compared after sorting, so their order
  // here does not matter.
  Keys addKeys;
  // When true, the add answer's "nickname" holds the username ("alice") instead of the nickname
  // ("Alice A").
  bool addNicknameIsUsername;
  bool replyNicknameIsUsername;
  // Key of the liked flag in a comment-like answer; the tool and course kinds spell it "isliked",
  // project "isLiked".
  const char* likeStateKey;
  // Exact body of every DELETE on the comment route, whether or not anything was deleted.
  const char* deleteBody;
  // When true, deleting through ".../reply" answers with the reply's id as a string under
  // "commentId"; otherwise "data" is an empty object.
  bool deleteReplyEchoesId;
};

// Sixteen keys, also the base of the project list, which adds two more.
const Keys kToolAddKeys = {"id", "commentId", "userId", "nickname", "username", "avatar", "avater", "content",
                           "comment", "createdAt", "commentDate", "likes", "love_count", "isLiked", "reply_total",
                           "replies"};

// Takes the base list by value, so kToolAddKeys stays unchanged: the project list comes out as the
// tool's 16 keys plus "comment_Id" and "user_id", 18 in all.
Keys With(Keys keys, const Keys& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// Every test loops over all three kinds in this order, repeating its setup per kind.
const Kind kKinds[] = {
    {"tool", "/tools/", "tool", 20, true, false, true, true, kToolAddKeys, false, false, "isliked",
     R"({"data":{},"message":"success"})", false},
    {"project", "/projects/", "project", 10, false, true, true, false, With(kToolAddKeys, {"comment_Id", "user_id"}),
     false, true, "isLiked", R"({"message":"Comment deleted successfully"})", false},
    {"course", "/course/", "course", 20, false, true, false, false,
     {"comment_Id", "nickname", "avater", "comment", "commentDate", "love_count", "reply_total", "replies"}, true,
     true, "isliked", R"({"data":{"message":"Comment deleted successfully"},"message":"success"})", true},
};

// The resource id is fixed at 1, matching Row's default; for example a tool with "/7/like" gives
// "/tools/1/comments/7/like".
std::string Url(const Kind& k, std::string_view rest) { return fmt::format("{}1/comments{}", k.base, rest); }

// ordered_json keeps keys as they were parsed, so the result is the order the server wrote them,
// not a sorted one.
Keys KeysOf(const nlohmann::ordered_json& object) {
  Keys keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

Keys SortedKeys(Keys keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Accepts only the full "YYYY-MM-DD hh:mm:ss" form with a space, since regex_match must cover the
// whole string; a "T" separator, fractions or a zone fail.
bool IsSpaceDate(const std::string& text) {
  // Static, so the pattern is compiled once for all calls.
  static const std::regex form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
  return std::regex_match(text, form);
}

// Because Sorted orders keys, "data" comes before "message", and dump() without indent gives the
// compact text compared byte for byte with a success body. Error bodies put "message" first and
// are spelled out literally instead.
std::string Body(const Sorted& data) { return Sorted{{"data", data}, {"message", "success"}}.dump(); }

// Runs request(0..n-1) on n threads. Each writes only its own slot, and all are joined before the
// vector is returned.
std::vector<HttpResponse> InParallel(int n, const std::function<HttpResponse(int)>& request) {
  std::vector<HttpResponse> answers(n);
  // The latch needs all n threads to arrive, so no request leaves before every thread has started;
  // this pushes the requests to overlap.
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

// Values the server should report for a user; the empty avatar stands for a NULL column.
struct Author {
  int64_t id;
  std::string nickname, username, avatar;
};

class CommentsTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. If no database can be created it returns early, and SetUp then
  // skips every test.
  static void SetUpTestSuite() {
    db_ = TestDatabase::Create("comments");
    if (!db_) return;
    TestServer::Options options;
    options.dsn = db_->Dsn();
    server_ = TestServer::Start(options);
    // The Author fields must equal what the UPDATE below writes, because expected answers are
    // built from them.
    alice_ = {db_->AddUser("alice"), "Alice A", "alice", "a.png"};
    bob_ = {db_->AddUser("bob"), "Bobby", "bob", ""};
    // Bob's avatar is set to NULL, and the tests expect "" for it, so a missing avatar is reported
    // as an empty string.
    db_->Exec(fmt::format("UPDATE users SET nickname = 'Alice A', avatar = 'a.png' WHERE id = {};\n"
                          "UPDATE users SET nickname = 'Bobby', avatar = NULL WHERE id = {};",
                          alice_.id, bob_.id));
  }
  static void TearDownTestSuite() {
    // The server goes first, since it was started with this database's DSN.
    server_.reset();
    db_.reset();
  }

  void SetUp() override {
    // The skip comes before any use of db_, which is null in that case.
    if (!db_) GTEST_SKIP() << "no test database configured";
    // Each test starts with no comments or comment likes. Rows of the previous kind are removed by
    // the tests themselves where counts or MAX(comment_id) would see them.
    db_->Exec("DELETE FROM comments;\nDELETE FROM comment_likes;");
  }

  std::string TokenOf(const Author& a) { return server_->Token(a.id, a.username); }

  // A comment row as the writes would leave it, with a chosen time and counters.
  int64_t Row(const Kind& k, int64_t userID, std::string_view content, std::string_view created,
              std::optional<int64_t> parent = std::nullopt, int resourceID = 1, int loves = 0, int total = 0,
              bool deleted = false) {
    // Writes a row straight through SQL, bypassing the server: created sets both created_at and
    // updated_at, deleted sets deleted_at to NOW(). The text is formatted into the statement
    // unquoted, so content passed here holds no single quote.
    return db_->Insert(fmt::format(
        "INSERT INTO comments (resource_type, resource_id, parent_id, user_id, content, love_count, reply_total, "
        "created_at, updated_at, deleted_at) VALUES ('{}', {}, {}, {}, '{}', {}, {}, '{}', '{}', {})",
        k.literal, resourceID, parent ? std::to_string(*parent) : "NULL", userID, content, loves, total, created,
        created, deleted ? "NOW()" : "NULL"));
  }
  // Reads one integer column of one comment, for example its reply_total or love_count.
  int64_t Column(std::string_view column, int64_t commentID) {
    return db_->QueryInt(fmt::format("SELECT {} FROM comments WHERE comment_id = {}", column, commentID));
  }
  // Deletion is soft: the row stays and only deleted_at is filled, so this can be checked after a
  // delete.
  bool Deleted(int64_t commentID) {
    return db_->QueryInt(fmt::format("SELECT deleted_at IS NOT NULL FROM comments WHERE comment_id = {}", commentID));
  }

  // Expected form of a listed top-level comment. Passing nullptr for replies yields JSON null,
  // which is what the listing gives a comment without live replies.
  Sorted Item(const Kind& k, int64_t id, const Author& a, std::string_view text, std::string_view date, int loves,
              int total, Sorted replies) {
    Sorted item = {{"comment_Id", id},  {"nickname", a.nickname}, {"avater", a.avatar},   {"comment", text},
                   {"commentDate", date}, {"love_count", loves},  {"reply_total", total}, {"replies", replies}};
    if (k.itemUserId) item["userId"] = a.id;
    if (k.itemAvatar) item["avatar"] = a.avatar;
    return item;
  }
  // Expected form of a listed reply: love_count is always 0 and reply_id is the parent's id as a
  // number, while a reply write answers it as a string.
  Sorted Reply(const Kind& k, int64_t id, int64_t parent, const Author& a, std::string_view text,
               std::string_view date) {
    Sorted item = {{"comment_Id", id}, {"nickname", a.nickname}, {"avater", a.avatar}, {"comment", text},
                   {"commentDate", date}, {"love_count", 0}, {"isreply", true}, {"reply_id", parent}};
    if (k.replyAvatar) item["avatar"] = a.avatar;
    return item;
  }

  static inline std::unique_ptr<TestDatabase> db_;
  static inline std::unique_ptr<TestServer> server_;
  static inline Author alice_, bob_;
};

TEST_F(CommentsTest, ListingShowsLiveThreadsOneLevelDeep) {
  // Rows by this id have no author to join, and the expectations below leave them out of the
  // listing.
  const Author ghost = {999, "", "", ""};  // no users row
  // Nothing is deleted between kinds, so the earlier kinds' rows stay in the table; the exact
  // bodies show the listing filters by resource type.
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    // Stored counters of 2 loves and 5 replies; they are listed as stored, though only three live
    // replies appear.
    int64_t first = Row(k, alice_.id, "first", "2024-03-05 14:07:09", std::nullopt, 1, 2, 5);
    int64_t late = Row(k, bob_.id, "late reply", "2024-03-05 15:00:00", first);
    int64_t early = Row(k, alice_.id, "early reply", "2024-03-05 14:30:00", first);
    // A soft-deleted reply is hidden.
    Row(k, bob_.id, "deleted reply", "2024-03-05 14:40:00", first, 1, 0, 0, true);
    // Written through another resource's route, it still joins the thread of its parent.
    int64_t foreign = Row(k, bob_.id, "from elsewhere", "2024-03-05 14:50:00", first, 2);
    // A reply to a reply appears nowhere: not under "late", whose expected entry has no replies
    // key, and not at top level.
    Row(k, bob_.id, "reply to a reply", "2024-03-05 16:00:00", late);
    int64_t second = Row(k, bob_.id, "second", "2024-03-06 09:00:00");
    // The ghost's reply is dropped, so "second" lists replies as null.
    Row(k, ghost.id, "ghost reply", "2024-03-06 10:00:00", second);
    Row(k, alice_.id, "deleted", "2024-03-07 09:00:00", std::nullopt, 1, 0, 0, true);
    Row(k, ghost.id, "ghost", "2024-03-08 09:00:00");
    Row(k, alice_.id, "other resource", "2024-03-09 09:00:00", std::nullopt, 2);

    // Replies run oldest first: 14:30, 14:50, 15:00.
    Sorted replies = Sorted::array({Reply(k, early, first, alice_, "early reply", "2024-03-05 14:30:00"),
                                    Reply(k, foreign, first, bob_, "from elsewhere", "2024-03-05 14:50:00"),
                                    Reply(k, late, first, bob_, "late reply", "2024-03-05 15:00:00")});
    // Top-level comments run newest first, so "second" (Mar 6) precedes "first" (Mar 5).
    Sorted expected = Sorted::array({Item(k, second, bob_, "second", "2024-03-06 09:00:00", 0, 0, nullptr),
                                     Item(k, first, alice_, "first", "2024-03-05 14:07:09", 2, 5, replies)});
    auto res = server_->Get(Url(k, ""));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, Body(expected));
  }
}

// A page and its replies come in one read: equal times must still order by id (newest comment
// first, oldest reply first), and a page further on carries its own comments' replies only.
TEST_F(CommentsTest, EqualTimesOrderByIdAndEachPageCarriesItsOwnReplies) {
  constexpr std::string_view kSame = "2024-04-01 08:00:00", kLater = "2024-04-02 08:00:00";
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    // a, b and c share a time and get rising ids, so newest-first by id gives c, b, a.
    int64_t a = Row(k, alice_.id, "a", kSame);
    int64_t b = Row(k, bob_.id, "b", kSame);
    int64_t c = Row(k, alice_.id, "c", kSame);
    // r1 and r2 share kLater, so id order puts r1 before r2; r0 is earlier and leads.
    int64_t r1 = Row(k, bob_.id, "r1", kLater, a);
    int64_t r2 = Row(k, alice_.id, "r2", kLater, a);
    int64_t r0 = Row(k, bob_.id, "r0", "2024-04-01 09:00:00", a);
    int64_t rb = Row(k, alice_.id, "rb", kSame, b);

    Sorted aReplies = Sorted::array({Reply(k, r0, a, bob_, "r0", "2024-04-01 09:00:00"),
                                     Reply(k, r1, a, bob_, "r1", kLater), Reply(k, r2, a, alice_, "r2", kLater)});
    Sorted bReplies = Sorted::array({Reply(k, rb, b, alice_, "rb", kSame)});
    Sorted aItem = Item(k, a, alice_, "a", kSame, 0, 0, aReplies);
    Sorted bItem = Item(k, b, bob_, "b", kSame, 0, 0, bReplies);
    Sorted cItem = Item(k, c, alice_, "c", kSame, 0, 0, nullptr);
    struct Case {
      std::string_view query;
      Sorted expected;
    };
    // The cursor is an offset into the top-level list: cursor=1&limit=2 skips c and returns b and
    // a, each with only its own replies.
    const Case cases[] = {
        {"", Sorted::array({cItem, bItem, aItem})},
        {"?cursor=0&limit=1", Sorted::array({cItem})},
        {"?cursor=1&limit=2", Sorted::array({bItem, aItem})},
        {"?cursor=2&limit=1", Sorted::array({aItem})},
    };
    for (const Case& tc : cases) {
      SCOPED_TRACE(tc.query);
      auto res = server_->Get(Url(k, tc.query));
      EXPECT_EQ(res.status, 200);
      EXPECT_EQ(res.body, Body(tc.expected));
    }
    // Clears this kind's rows so the next kind starts from an empty table.
    db_->Exec("DELETE FROM comments;");
  }
}

TEST_F(CommentsTest, ListingPagesByOffset) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    std::vector<int64_t> newestFirst;
    // Minutes 00 to 24 make each row newer than the last; inserting at the front leaves
    // newestFirst[i] as the i-th listed comment.
    for (int i = 0; i < 25; ++i) {
      newestFirst.insert(newestFirst.begin(), Row(k, alice_.id, "c", fmt::format("2024-01-01 10:{:02}:00", i)));
    }
    struct Case {
      std::string query;
      std::optional<size_t> count;  // nothing: "data" is null
      size_t firstIndex;
    };
    // Traces: cursor=20&limit=10 leaves rows 20..24, so 5; limit=30 returns all 25; limit=0, an
    // empty limit and a non-number give null rather than the default; cursor=25 is past the end.
    const Case cases[] = {
        {"", size_t(k.defaultLimit), 0},
        {"?cursor=5abc", size_t(k.defaultLimit), k.leadingIntCursor ? 5u : 0u},
        {"?cursor=%205", size_t(k.defaultLimit), k.leadingIntCursor ? 5u : 0u},
        {"?cursor=3&limit=4", 4, 3},
        {"?cursor=20&limit=10", 5, 20},
        {"?limit=30", 25, 0},
        {"?limit=0", std::nullopt, 0},
        {"?limit=", std::nullopt, 0},
        {"?limit=abc", std::nullopt, 0},
        {"?cursor=25", std::nullopt, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.query);
      auto res = server_->Get(Url(k, c.query));
      ASSERT_EQ(res.status, 200) << res.body;
      // "data" is read before the null check but used only on the counted path.
      auto data = res.Json()["data"];
      if (!c.count) {
        // An empty page is "data":null, not an empty array.
        EXPECT_EQ(res.body, R"({"data":null,"message":"success"})");
        continue;
      }
      // ASSERT, so data[0] below exists.
      ASSERT_EQ(data.size(), *c.count);
      EXPECT_EQ(data[0]["comment_Id"].get<int64_t>(), newestFirst[c.firstIndex]);
    }
    db_->Exec("DELETE FROM comments;");
  }
}

TEST_F(CommentsTest, AddCommentAnswersTheKindsShape) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    auto res = server_->PostJson(Url(k, ""), {{"content", "hello & <welcome>"}}, TokenOf(alice_));
    ASSERT_EQ(res.status, 200) << res.body;
    auto answer = res.Json();
    // The top-level keys come in this order, unlike the sorted keys inside "data".
    EXPECT_EQ(KeysOf(answer), (Keys{"data", "message"}));
    auto data = answer["data"];
    // The server writes keys sorted, so the kind's list is sorted before comparing.
    EXPECT_EQ(KeysOf(data), SortedKeys(k.addKeys));

    // Earlier kinds' rows remain, so this relies on the new row having the highest id.
    int64_t id = db_->QueryInt("SELECT MAX(comment_id) FROM comments");
    auto row = db_->Query(fmt::format(
        "SELECT resource_type, resource_id, parent_id, user_id, content FROM comments WHERE comment_id = {}", id));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0], k.literal);
    EXPECT_EQ(row[0][1], "1");
    // The third column is an optional that is empty for SQL NULL; a top-level comment has no
    // parent.
    EXPECT_EQ(row[0][2], std::nullopt);
    EXPECT_EQ(row[0][3], std::to_string(alice_.id));
    // Content is stored as sent, with "&" and "<" unescaped.
    EXPECT_EQ(row[0][4], "hello & <welcome>");

    EXPECT_EQ(data["nickname"], k.addNicknameIsUsername ? "alice" : "Alice A");
    EXPECT_EQ(data["avater"], "a.png");
    EXPECT_EQ(data["comment"], "hello & <welcome>");
    EXPECT_TRUE(IsSpaceDate(data["commentDate"].get<std::string>())) << data["commentDate"];
    EXPECT_EQ(data["love_count"], 0);
    EXPECT_EQ(data["reply_total"], 0);
    // A fresh comment answers with an empty array, whereas the listing gives null for no replies.
    EXPECT_EQ(data["replies"], nlohmann::ordered_json::array());
    // These branches follow the kind's key list: "comment_Id" for project and course, "id" for
    // tool and project, "user_id" for project only.
    if (data.contains("comment_Id")) {
      EXPECT_EQ(data["comment_Id"], id);
    }
    if (data.contains("id")) {
      EXPECT_EQ(data["id"], id);
      EXPECT_EQ(data["commentId"], id);
      EXPECT_EQ(data["userId"], alice_.id);
      EXPECT_EQ(data["username"], "alice");
      EXPECT_EQ(data["avatar"], "a.png");
      EXPECT_EQ(data["content"], "hello & <welcome>");
      EXPECT_EQ(data["createdAt"], data["commentDate"]);
      EXPECT_EQ(data["likes"], 0);
      EXPECT_EQ(data["isLiked"], false);
    }
    if (data.contains("user_id")) {
      EXPECT_EQ(data["user_id"], alice_.id);
    }
  }
}

TEST_F(CommentsTest, WritesWithoutUsableContentAreRefused) {
  // Empty content, an empty body, a number, a wrong key, broken JSON and an empty form field; each
  // goes to both the add and the reply route.
  const std::pair<const char*, const char*> bodies[] = {
      {"application/json", R"({"content":""})"}, {"application/json", ""},
      {"application/json", R"({"content":5})"},  {"application/json", R"({"text":"hi"})"},
      {"application/json", "{not json"},         {"application/x-www-form-urlencoded", "content="}};
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    int64_t parent = Row(k, alice_.id, "parent", "2024-01-01 10:00:00");
    for (const auto& [type, body] : bodies) {
      SCOPED_TRACE(body);
      for (const std::string& path : {Url(k, ""), Url(k, fmt::format("/{}/reply", parent))}) {
        auto res = server_->Request("POST", path, body,
                                    {{"Content-Type", type}, {"Authorization", "Bearer " + TokenOf(alice_)}});
        EXPECT_EQ(res.status, 400);
        // Error bodies list "message" before "data", so they are written out here instead of built
        // with Body.
        EXPECT_EQ(res.body, R"({"message":"Invalid request data","data":null})");
      }
    }
    // Only the parent survives, and no refused reply touched its counter.
    EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM comments"), 1);
    EXPECT_EQ(Column("reply_total", parent), 0);
    db_->Exec("DELETE FROM comments;");
  }
}

TEST_F(CommentsTest, WritesOfAUserWithoutAccountFail) {
  // A valid token for id 4242, which has no users row.
  const std::string ghost = server_->Token(4242, "ghost");
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    for (const std::string& path : {Url(k, ""), Url(k, "/1/reply")}) {
      auto res = server_->PostJson(path, {{"content", "hi"}}, ghost);
      EXPECT_EQ(res.status, 500);
      // The answer carries the database driver's error text after a fixed prefix.
      EXPECT_EQ(res.body, R"({"message":"failed to get user: sql: no rows in result set","data":null})");
    }
  }
  // None of the six writes left a row.
  EXPECT_EQ(db_->QueryInt("SELECT COUNT(*) FROM comments"), 0);
}

TEST_F(CommentsTest, ReplyAnswersTheKindsShapeAndJoinsTheThread) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    int64_t parent = Row(k, alice_.id, "parent", "2024-01-01 10:00:00");
    auto res = server_->PostJson(Url(k, fmt::format("/{}/reply", parent)), {{"content", "an answer"}}, TokenOf(bob_));
    ASSERT_EQ(res.status, 200) << res.body;
    int64_t id = db_->QueryInt("SELECT MAX(comment_id) FROM comments");
    // The server sets the time, so the answer's date is reused in the expected body.
    std::string date = res.Json()["data"]["commentDate"];
    EXPECT_TRUE(IsSpaceDate(date)) << date;

    // reply_id is the parent's id as a string here; "avater" is "" because bob's avatar is NULL.
    Sorted data = {{"comment_Id", id},
                   {"nickname", k.replyNicknameIsUsername ? "bob" : "Bobby"},
                   {"avater", ""},
                   {"comment", "an answer"},
                   {"commentDate", date},
                   {"love_count", 0},
                   {"isreply", true},
                   {"reply_id", std::to_string(parent)}};
    if (k.replyAvatar) data["avatar"] = "";
    EXPECT_EQ(res.body, Body(data));
    // The write raised the parent's stored counter from 0 to 1.
    EXPECT_EQ(Column("reply_total", parent), 1);
    EXPECT_EQ(Column("parent_id", id), parent);

    // The listing gives the parent's id as a number.
    auto listed = server_->Get(Url(k, "")).Json()["data"][0]["replies"][0];
    EXPECT_EQ(listed["reply_id"], parent);
    EXPECT_EQ(listed["comment_Id"], id);

    // A parent that does not exist is not examined: the reply is stored and listed nowhere.
    auto orphan = server_->PostJson(Url(k, "/424242/reply"), {{"content", "lost"}}, TokenOf(bob_));
    EXPECT_EQ(orphan.status, 200);
    EXPECT_EQ(orphan.Json()["data"]["reply_id"], "424242");
    // The orphan has no live parent, so the listing still shows one comment.
    EXPECT_EQ(server_->Get(Url(k, "")).Json()["data"].size(), 1u);
    db_->Exec("DELETE FROM comments;");
  }
}

TEST_F(CommentsTest, OnlyTheAuthorDeletesWithinTheResource) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    int64_t mine = Row(k, alice_.id, "mine", "2024-01-01 10:00:00");
    struct Case {
      const char* who;
      std::string path;
      bool deletes;
    };
    // Cases run in order on one row: refused callers leave it live, and later cases see the
    // earlier deletion.
    const Case cases[] = {
        {"someone else", Url(k, fmt::format("/{}", mine)), false},
        {"author through another resource", fmt::format("{}2/comments/{}", k.base, mine), false},
        {"author", Url(k, fmt::format("/{}", mine)), true},
        {"author again", Url(k, fmt::format("/{}", mine)), true},
        {"nobody's comment", Url(k, "/424242"), true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.who);
      // Only the first case acts as bob; all others are alice.
      const Author& caller = std::string(c.who) == "someone else" ? bob_ : alice_;
      auto res = server_->Send("DELETE", c.path, nullptr, TokenOf(caller));
      EXPECT_EQ(res.status, 200);
      // The body is the same whether or not a row was deleted, even for a missing id.
      EXPECT_EQ(res.body, k.deleteBody);
      EXPECT_EQ(Deleted(mine), c.deletes);
    }
    EXPECT_EQ(server_->Get(Url(k, "")).body, R"({"data":null,"message":"success"})");
  }
}

TEST_F(CommentsTest, DeletingAReplyLowersTheParentOncePerLiveReply) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    // The stored reply_total of 2 matches the two replies below.
    int64_t parent = Row(k, alice_.id, "parent", "2024-01-01 10:00:00", std::nullopt, 1, 0, 2);
    int64_t bobs = Row(k, bob_.id, "from bob", "2024-01-01 11:00:00", parent);
    int64_t alices = Row(k, alice_.id, "from alice", "2024-01-01 12:00:00", parent);
    struct Case {
      const char* what;
      const Author* caller;
      std::string path;
      int64_t target;
      bool deleted;
      int total;
    };
    // Bob cannot delete alice's reply. His own delete lowers the counter to 1, repeating it lowers
    // nothing, and the comment route deletes alice's reply without touching the counter.
    const Case cases[] = {
        {"someone else's reply", &bob_, Url(k, fmt::format("/{}/reply", alices)), alices, false, 2},
        {"own reply", &bob_, Url(k, fmt::format("/{}/reply", bobs)), bobs, true, 1},
        {"the same reply again", &bob_, Url(k, fmt::format("/{}/reply", bobs)), bobs, true, 1},
        {"through the comment route", &alice_, Url(k, fmt::format("/{}", alices)), alices, true, 1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto res = server_->Send("DELETE", c.path, nullptr, TokenOf(*c.caller));
      EXPECT_EQ(res.status, 200);
      // Comment-route bodies are checked in the deletion test; only reply-route bodies are
      // compared here.
      if (c.path.ends_with("/reply")) {
        EXPECT_EQ(res.body, k.deleteReplyEchoesId
                                ? fmt::format(R"({{"data":{{"commentId":"{}"}},"message":"success"}})", c.target)
                                : R"({"data":{},"message":"success"})");
      }
      EXPECT_EQ(Deleted(c.target), c.deleted);
      EXPECT_EQ(Column("reply_total", parent), c.total);
    }
    // With both replies deleted the list is null, yet the stored reply_total of 1 is still shown.
    auto listed = server_->Get(Url(k, "")).Json()["data"][0];
    EXPECT_TRUE(listed["replies"].is_null());
    EXPECT_EQ(listed["reply_total"], 1);
  }
}

TEST_F(CommentsTest, LikingACommentTwiceTakesTheLikeBack) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    // love_count starts at 3, so a like shows 4 and taking it back 3.
    int64_t comment = Row(k, bob_.id, "likeable", "2024-01-01 10:00:00", std::nullopt, 1, 3);
    const std::string path = Url(k, fmt::format("/{}/like", comment));
    auto like = [&] { return server_->Send("POST", path, nullptr, TokenOf(alice_)); };
    auto expect = [&](bool liked, int likes) {
      return fmt::format(R"({{"data":{{"{}":{},"likes":{}}},"message":"success"}})", k.likeStateKey, liked, likes);
    };
    EXPECT_EQ(like().body, expect(true, 4));
    EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM comment_likes WHERE comment_id = {}", comment)), 1);
    EXPECT_EQ(like().body, expect(false, 3));
    EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM comment_likes WHERE comment_id = {}", comment)), 0);

    // A like row whose counter already reads 0: taking it back keeps 0.
    db_->Exec(fmt::format("UPDATE comments SET love_count = 0 WHERE comment_id = {};\n"
                          "INSERT INTO comment_likes (comment_id, user_id, created_at) VALUES ({}, {}, NOW());",
                          comment, comment, alice_.id));
    // Taking back a like whose counter reads 0 leaves it at 0 instead of going negative.
    EXPECT_EQ(like().body, expect(false, 0));
    EXPECT_EQ(Column("love_count", comment), 0);
  }
}

TEST_F(CommentsTest, ParallelCommentLikesKeepOneRowPerUser) {
  constexpr int kRequests = 20;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    int64_t comment = Row(k, bob_.id, "popular", "2024-01-01 10:00:00");
    const std::string path = Url(k, fmt::format("/{}/like", comment));
    auto many = InParallel(kRequests, [&](int i) {
      // Twenty distinct ids from 1000 with no users rows; the likes still succeed.
      return server_->Send("POST", path, nullptr, server_->Token(1000 + i, fmt::format("u{}", i)));
    });
    for (const auto& res : many) EXPECT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(Column("love_count", comment), kRequests);
    EXPECT_EQ(db_->QueryInt(fmt::format("SELECT COUNT(*) FROM comment_likes WHERE comment_id = {}", comment)),
              kRequests);

    // One user toggling at once: whatever order wins, the counter matches the rows.
    int64_t other = Row(k, bob_.id, "contested", "2024-01-01 11:00:00");
    // Twenty toggles by one user; the test does not ask whether the like ends on or off.
    auto same = InParallel(kRequests, [&](int) {
      return server_->Send("POST", Url(k, fmt::format("/{}/like", other)), nullptr, TokenOf(alice_));
    });
    for (const auto& res : same) EXPECT_EQ(res.status, 200) << res.body;
    int64_t rows = db_->QueryInt(fmt::format("SELECT COUNT(*) FROM comment_likes WHERE comment_id = {}", other));
    // Never two rows for one user, and the counter must equal the row count.
    EXPECT_LE(rows, 1);
    EXPECT_EQ(Column("love_count", other), rows);
  }
}

// Two accounts on a tool: likes, a collection, a comment with a reply, a comment like, a deletion.
TEST_F(CommentsTest, TwoUsersDiscussATool) {
  // Tool likes and collections live in other tables, so they and the tool row are reset here.
  db_->Exec("DELETE FROM likes;\nDELETE FROM collections;\nDELETE FROM tools;\n"
            "INSERT INTO tools (resource_id, resource_name, submitter_id, status, created_at, updated_at) "
            "VALUES (1, 'Demo', 1, 'approved', NOW(), NOW());");
  const std::string alice = TokenOf(alice_), bob = TokenOf(bob_);
  EXPECT_EQ(server_->Send("POST", "/tools/1/like", nullptr, alice).body,
            R"({"data":{"isliked":true,"likes":1},"message":"success"})");
  // A second tool like keeps the like and its count, unlike a comment like, which toggles.
  EXPECT_EQ(server_->Send("POST", "/tools/1/like", nullptr, alice).body,
            R"({"data":{"isliked":true,"likes":1},"message":"success"})");
  EXPECT_EQ(server_->Send("POST", "/tools/1/collections", nullptr, alice).body,
            R"({"data":{"collections":1,"iscollected":true},"message":"success"})");

  // The tool answer carries the new id under "id".
  int64_t comment = server_->PostJson("/tools/1/comments", {{"content", "Nice tool"}}, alice).Json()["data"]["id"];
  auto reply = server_->PostJson(fmt::format("/tools/1/comments/{}/reply", comment), {{"content", "Agreed"}}, bob);
  EXPECT_EQ(reply.status, 200);
  const std::string likePath = fmt::format("/tools/1/comments/{}/like", comment);
  EXPECT_EQ(server_->Send("POST", likePath, nullptr, bob).Json()["data"]["likes"], 1);
  // Bob's second comment like takes his first back.
  EXPECT_EQ(server_->Send("POST", likePath, nullptr, bob).Json()["data"]["likes"], 0);

  auto thread = server_->Get("/tools/1/comments").Json()["data"];
  ASSERT_EQ(thread.size(), 1u);
  EXPECT_EQ(thread[0]["comment"], "Nice tool");
  EXPECT_EQ(thread[0]["reply_total"], 1);
  ASSERT_EQ(thread[0]["replies"].size(), 1u);
  EXPECT_EQ(thread[0]["replies"][0]["comment"], "Agreed");
  EXPECT_EQ(thread[0]["replies"][0]["nickname"], "Bobby");

  EXPECT_EQ(server_->Send("DELETE", fmt::format("/tools/1/comments/{}", comment), nullptr, alice).status, 200);
  // Deleting the top comment leaves bob's live reply with no live parent, and the listing comes
  // back null.
  EXPECT_EQ(server_->Get("/tools/1/comments").body, R"({"data":null,"message":"success"})");
}

}  // namespace
