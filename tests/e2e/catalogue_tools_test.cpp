/*
 * End-to-end tests for the tool catalogue: the list route `/tools/profile`, the search route
 * `/tools/search`, the detail route `/tools/{id}` and the view counter, plus direct calls into the
 * repository's tag-page planning. `CatalogueTools` tests share the suite's server `srv_` and
 * database `db_`, seed rows through `AddTool`, and compare answers by key set, by name order and
 * sometimes byte for byte. The free-standing `TEST` cases build their own database and server
 * because they change the schema: they drop indexes or the `tool_type` column, or rename child
 * tables. Several tests also pin the exact debug lines written to stdout and stderr, so changing
 * that wording breaks them.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "repository/tool_repository.h"
#include "support/catalogue_suite.h"
#include "support/json_keys.h"

namespace {

using testing_support::CatalogueSuite;
using testing_support::TestDatabase;
using testing_support::TestServer;
using testing_support::ToolSeed;
using Json = nlohmann::ordered_json;
using testing_support::Keys;

// Defaults the key to `resourceName`, so list pages are compared as ordered tool names.
std::vector<std::string> Names(const Json& data, const char* key = "resourceName") {
  return testing_support::Names(data, key);
}

// Fixture whose server, database and `AddTool` seeding come from `CatalogueSuite`. Each test below
// seeds only the rows it needs.
class CatalogueTools : public CatalogueSuite<CatalogueTools> {
 public:
  static constexpr const char* kDatabase = "cat_tools";
};

// With no tools, both list and search answer `data: null` rather than `[]`. The whole body is
// compared as text, so key order (`data` before `message`) and the JSON content type are fixed
// too.
TEST_F(CatalogueTools, EmptyCatalogueAnswersNull) {
  for (const char* path : {"/tools/profile", "/tools/search?keyword=x"}) {
    auto res = srv_->Get(path);
    ASSERT_EQ(res.status, 200) << path;
    EXPECT_EQ(res.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(res.body, R"({"data":null,"message":"success"})") << path;
  }
}

// Only approved tools are listed: the pending and rejected rows never appear. The rest come newest
// first, so `full` (March) precedes `bare` (January).
TEST_F(CatalogueTools, ListItemShapeAndNullLists) {
  int64_t ann = db_->AddUser("ann");
  int64_t bob = db_->AddUser("bob");
  int64_t full = AddTool({.name = "full",
                          .created = "2024-03-05 14:07:09",
                          .views = 7,
                          .loves = 3,
                          .storedCollections = 99,
                          .tags = {"编辑器", "cli"},
                          .images = {"/uploads/b.png", "/uploads/a.png"},
                          .contributors = {ann, bob},
                          .liveCollections = 2});
  AddTool({.name = "bare", .created = "2024-01-01 00:00:00"});
  AddTool({.name = "hidden", .status = "pending", .created = "2024-06-01 00:00:00"});
  AddTool({.name = "refused", .status = "rejected", .created = "2024-06-01 00:00:00"});

  auto res = srv_->Get("/tools/profile");
  ASSERT_EQ(res.status, 200) << res.body;
  Json body = res.Json();
  EXPECT_EQ(Keys(body), (std::vector<std::string>{"data", "message"}));
  EXPECT_EQ(body["message"], "success");
  ASSERT_EQ(Names(body["data"]), (std::vector<std::string>{"full", "bare"}));

  const Json& item = body["data"][0];
  // The item's key set is fixed exactly. Adding, removing or renaming a field in the list item
  // fails here.
  EXPECT_EQ(Keys(item), (std::vector<std::string>{"catagory", "collections", "contributors", "createdat",
                                                  "description", "image", "loves", "resourceId", "resourceName",
                                                  "resourceType", "tags", "views"}));
  EXPECT_EQ(item["resourceId"], full);
  EXPECT_EQ(item["resourceType"], "tool");
  EXPECT_EQ(item["description"], "about full");
  EXPECT_EQ(item["catagory"], "效率");
  // Images do not come back in seeded order: b then a are given, and a then b are returned. Tags,
  // by contrast, keep their seeded order.
  EXPECT_EQ(item["image"], (Json{"/uploads/a.png", "/uploads/b.png"}));
  EXPECT_EQ(item["tags"], (Json{"编辑器", "cli"}));
  EXPECT_EQ(item["contributors"], (Json{"ann", "bob"}));
  EXPECT_EQ(item["views"], 7);
  EXPECT_EQ(item["loves"], 3);
  EXPECT_EQ(item["collections"], 2);  // live rows, not the stored 99
  // Only the date part of the stored `2024-03-05 14:07:09` is returned.
  EXPECT_EQ(item["createdat"], "2024-03-05");

  const Json& bare = body["data"][1];
  // A tool with no images, tags or contributors gets null for each list, not an empty array. Its
  // live collection count is 0.
  EXPECT_TRUE(bare["image"].is_null());
  EXPECT_TRUE(bare["tags"].is_null());
  EXPECT_TRUE(bare["contributors"].is_null());
  EXPECT_EQ(bare["collections"], 0);
}

// One seeded set is checked against a table of query strings. For every case, a wanted empty page
// must come back as `data: null`.
TEST_F(CatalogueTools, FiltersSortsCursorAndPageSize) {
  AddTool({.name = "alpha", .category = "A", .created = "2024-01-01 10:00:00", .views = 10, .loves = 1,
           .tags = {"x"}});
  AddTool({.name = "beta", .category = "B", .created = "2024-03-01 10:00:00", .views = 30, .loves = 3,
           .tags = {"x", "y"}, .liveCollections = 2});
  AddTool({.name = "gamma", .category = "C", .created = "2024-06-01 10:00:00", .views = 20, .loves = 4,
           .tags = {"z"}, .liveCollections = 1});
  AddTool({.name = "delta", .category = "A", .created = "2024-04-30 23:59:59", .views = 5, .loves = 2,
           .storedCollections = 50, .liveCollections = 3});
  // `waiting` has the highest views, loves and live collections, plus tag x and category A.
  // Because it is pending, it must be absent from every case.
  AddTool({.name = "waiting", .category = "A", .status = "pending", .created = "2024-07-01 00:00:00", .views = 99,
           .loves = 99, .tags = {"x"}, .liveCollections = 9});

  using V = std::vector<std::string>;
  // Creation order, newest first: gamma (June), delta (April 30), beta (March), alpha (January).
  const V newest{"gamma", "delta", "beta", "alpha"};
  struct Case {
    std::string query;
    V want;
  } cases[] = {
      {"", newest},
      {"sort=newest", newest},
      {"sort=%E6%9C%80%E6%96%B0", newest},  // 最新
      {"sort=created_at", newest},
      {"sort=LOVES", newest},
      {"sort=whatever", newest},
      {"sort=loves", {"gamma", "beta", "delta", "alpha"}},
      {"sort=%E6%9C%80%E5%A4%9A%E7%82%B9%E8%B5%9E", {"gamma", "beta", "delta", "alpha"}},  // 最多点赞
      {"sort=views", {"beta", "gamma", "alpha", "delta"}},
      {"sort=%E6%9C%80%E5%A4%9A%E6%B5%8F%E8%A7%88", {"beta", "gamma", "alpha", "delta"}},  // 最多浏览
      {"sort=collections", {"delta", "beta", "gamma", "alpha"}},
      {"sort=%E6%9C%80%E5%A4%9A%E6%94%B6%E8%97%8F", {"delta", "beta", "gamma", "alpha"}},  // 最多收藏
      {"catagory=A", {"delta", "alpha"}},
      {"catagory=A&catagory=B", {"delta", "beta", "alpha"}},
      {"catagory=", {}},
      {"tag=x", {"beta", "alpha"}},
      {"tag=x&tag=y", {"beta", "alpha"}},
      {"tag=y&tag=z", {"gamma", "beta"}},
      {"catagory=A&tag=x", {"alpha"}},
      {"tag=x&tag=z&sort=loves", {"gamma", "beta", "alpha"}},
      {"tag=x&tag=z&sort=views&page_size=2", {"beta", "gamma"}},
      {"tag=x&tag=z&sort=collections", {"beta", "gamma", "alpha"}},
      {"tag=x&catagory=A&catagory=B&sort=loves", {"beta", "alpha"}},
      {"cursor=2024-05-01%2000:00:00", {"delta", "beta", "alpha"}},
      {"cursor=2024-04-30%2023:59:59", {"beta", "alpha"}},
      {"cursor=2024-05-01", newest},
      {"cursor=soon", newest},
      {"cursor=2024-05-01T00:00:00", newest},
      {"page_size=2", {"gamma", "delta"}},
      {"page_size=2&cursor=2024-04-30%2023:59:59", {"beta", "alpha"}},
      {"page_size=", {}},
      {"page_size=abc", {}},
      {"page_size=0", {}},
      {"sort=views&catagory=A&page_size=1", {"alpha"}},
  };
  // Every case must answer 200; only the page contents differ.
  for (const auto& c : cases) {
    auto res = srv_->Get("/tools/profile?" + c.query);
    ASSERT_EQ(res.status, 200) << c.query << ": " << res.body;
    Json data = res.Json()["data"];
    EXPECT_EQ(Names(data), c.want) << c.query;
    if (c.want.empty()) {
      EXPECT_TRUE(data.is_null()) << c.query;
    }
  }
}

// A tagged page is chosen before its collections are counted: equal loves keep the newest id
// first, as the untagged page's index gives them, and the counts are each row's own.
TEST_F(CatalogueTools, TaggedPagesBreakTiesByIdAndCountTheirOwnRows) {
  // All of `first`, `second` and `third` have 5 loves and are created in that order, so their ids
  // rise. `top` has 9 loves and `untagged` has 7 but no tag `t`.
  int64_t first = AddTool({.name = "first", .loves = 5, .tags = {"t"}, .liveCollections = 1});
  AddTool({.name = "second", .loves = 5, .tags = {"t"}, .liveCollections = 2});
  AddTool({.name = "third", .loves = 5, .tags = {"t"}});
  AddTool({.name = "top", .loves = 9, .tags = {"t", "u"}, .liveCollections = 3});
  AddTool({.name = "untagged", .loves = 7});

  // With a page of 3 sorted by loves: untagged gives top 9, untagged 7, then third (the newest of
  // the 5-love ties). With `tag=t`, `untagged` drops out, so the page becomes top, third, second.
  for (const std::string query : {"sort=loves", "sort=loves&tag=t"}) {
    Json data = srv_->Get("/tools/profile?page_size=3&" + query).Json()["data"];
    std::vector<std::string> want = query.ends_with("tag=t") ? std::vector<std::string>{"top", "third", "second"}
                                                             : std::vector<std::string>{"top", "untagged", "third"};
    EXPECT_EQ(Names(data), want) << query;
  }
  // Tags `t` or `u` match all four tagged tools. The page is top, third, second, first, whose own
  // live collections are 3, 0, 2 and 1.
  Json page = srv_->Get("/tools/profile?sort=loves&tag=t&tag=u").Json()["data"];
  ASSERT_EQ(page.size(), 4u);
  std::vector<int64_t> counts;
  for (const auto& item : page) counts.push_back(item["collections"].get<int64_t>());
  // Counts are compared in page order. A count attached to the wrong row shows up as a mismatch
  // even if the set of counts is right.
  EXPECT_EQ(counts, (std::vector<int64_t>{3, 0, 2, 1}));
  EXPECT_EQ(page[3]["resourceId"].get<int64_t>(), first);
}

// A common tag's page is read by walking the ordering's rows, a sparser tag's by walking its index
// alone, and a rare tag's by gathering its tools first (the estimate is read afresh for every page
// here); either way the page is the same: the asked tools, the given order, equal values newest id
// first, each its own collections.
TEST_F(CatalogueTools, CommonAndRareTagsGiveTheSamePagesEitherWay) {
  struct Seeded {
    std::string name;
    int64_t id, loves, collections;
    bool common, rare, sparse;
  };
  std::vector<Seeded> seeded;
  for (int i = 0; i < 40; ++i) {
    // Tags are chosen by precedence: even `i` gives common (20 tools), `i == 7` gives rare (1),
    // and `i % 10 == 3` gives sparse (i = 3, 13, 23, 33). Loves are `i % 3` and live collections
    // `i % 2`. The creation minute equals `i`, so id order is creation order.
    Seeded s{fmt::format("t{:02}", i), 0, i % 3, i % 2, i % 2 == 0, i == 7, i % 10 == 3};
    s.id = AddTool({.name = s.name,
                    .created = fmt::format("2024-01-01 00:{:02}:00", i),
                    .loves = static_cast<int>(s.loves),
                    .tags = s.common   ? std::vector<std::string>{"common"}
                            : s.rare   ? std::vector<std::string>{"rare"}
                            : s.sparse ? std::vector<std::string>{"sparse"}
                                       : std::vector<std::string>{},
                    .liveCollections = static_cast<int>(s.collections)});
    seeded.push_back(s);
  }

  // A zero lifetime makes each `Get` read the shares again instead of reusing them.
  repository::ToolSharesCache cache(std::chrono::seconds(0));
  auto shares = cache.Get(*db_->Db(), Context::Detached());
  ASSERT_TRUE(shares);
  const std::vector<std::string> none, common{"common"}, rare{"rare"}, sparse{"sparse"};
  // These asserts pin which strategy each tag takes, so the page checks below cover all three.
  // Common and sparse both walk the ordering index, with `PlanWalk` below 50 for common and at
  // least 50 for sparse. Rare does not walk it. If the estimates shift a tag onto another
  // strategy, the test stops here instead of silently testing one path twice.
  ASSERT_TRUE(repository::WalkOrderingIndex(*shares, {.categories = none, .tags = common, .pageSize = 10}));
  ASSERT_LT(*repository::PlanWalk(*shares, {.categories = none, .tags = common, .pageSize = 10}), 50);
  ASSERT_TRUE(repository::WalkOrderingIndex(*shares, {.categories = none, .tags = sparse, .pageSize = 10}));
  ASSERT_GE(*repository::PlanWalk(*shares, {.categories = none, .tags = sparse, .pageSize = 10}), 50);
  ASSERT_FALSE(repository::WalkOrderingIndex(*shares, {.categories = none, .tags = rare, .pageSize = 10}));

  repository::ToolRepository repo(db_->Db(), std::chrono::seconds(0));
  // `COMMON` falls into the `s.common` branch of the filter below, so the tag match is expected to
  // ignore letter case.
  for (const std::string tag : {"common", "rare", "COMMON", "sparse"}) {
    for (const std::string sort : {"", "loves"}) {
      SCOPED_TRACE(tag + " " + sort);
      std::vector<Seeded> want;
      for (const auto& s : seeded) {
        if (tag == "rare" ? s.rare : tag == "sparse" ? s.sparse : s.common) want.push_back(s);
      }
      // Expected order is loves descending, then id descending. Example, common with `sort=loves`:
      // the 7 tools with 2 loves (i = 38, 32, 26, 20, 14, 8, 2) come first, then 34, 28 and 22
      // with 1 love fill the page of 10.
      std::sort(want.begin(), want.end(), [&](const Seeded& a, const Seeded& b) {
        if (sort == "loves" && a.loves != b.loves) return a.loves > b.loves;
        return a.id > b.id;  // created in id order
      });
      want.resize(std::min<size_t>(want.size(), 10));

      // Arguments: no categories, the one tag, the sort, an empty cursor, and a page size of 10.
      auto page = repo.GetTools(Context::Detached(), {}, {tag}, sort, "", 10);
      ASSERT_TRUE(page) << page.error().Text();
      ASSERT_EQ(page->items.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(page->items[i].name, want[i].name) << i;
        EXPECT_EQ(page->items[i].collections, want[i].collections) << i;
        const std::string own = want[i].rare ? "rare" : want[i].sparse ? "sparse" : "common";
        // Each item carries only its own tag, so a tag list merged across rows fails.
        EXPECT_EQ(page->items[i].tags, (model::TextList{std::vector<std::string>{own}}));
      }
    }
  }
}

// Twelve tools are created one day apart, so `t11` is the newest.
TEST_F(CatalogueTools, DefaultPageSizeIsTen) {
  for (int i = 0; i < 12; ++i) {
    AddTool({.name = fmt::format("t{:02}", i), .created = fmt::format("2024-01-{:02} 00:00:00", i + 1)});
  }
  auto res = srv_->Get("/tools/profile");
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.Json()["data"].size(), 10u);
  EXPECT_EQ(res.Json()["data"][0]["resourceName"], "t11");
  // Search without a keyword also defaults to 10. A `page_size` of 100 returns all 12, so the size
  // asked for is honoured at least that far.
  EXPECT_EQ(srv_->Get("/tools/search").Json()["data"].size(), 10u);
  EXPECT_EQ(srv_->Get("/tools/profile?page_size=100").Json()["data"].size(), 12u);
}

// The search matches the keyword against tags and both descriptions. Pending tools are excluded,
// and results come newest first.
TEST_F(CatalogueTools, Search) {
  int64_t ann = db_->AddUser("ann");
  AddTool({.name = "vim", .created = "2024-01-01 00:00:00", .tags = {"editor", "editor-cli"},
           .images = {"/uploads/v2.png", "/uploads/v1.png"}, .contributors = {ann}});
  AddTool({.name = "curl", .created = "2024-02-01 00:00:00", .tags = {"http"}});
  AddTool({.name = "quiet", .created = "2024-03-01 00:00:00"});
  AddTool({.name = "hidden editor", .status = "pending", .created = "2024-04-01 00:00:00", .tags = {"editor"}});
  // Every text NULL and no tags: even the empty keyword does not find it.
  db_->Exec(
      "INSERT INTO tools (submitter_id, status, created_at, updated_at) "
      "VALUES (1, 'approved', '2024-05-01 00:00:00', '2024-05-01 00:00:00')");
  // The literal `%` in this description lets `100%25` show that the percent sign is not escaped
  // away.
  db_->Exec("UPDATE tools SET description = 'a 100% sure thing' WHERE resource_name = 'quiet'");

  using V = std::vector<std::string>;
  struct Case {
    std::string query;
    V want;
  } cases[] = {
      {"keyword=edit", {"vim"}},              // two matching tags, one item
      {"keyword=http", {"curl"}},             // by tag
      {"keyword=about%20cu", {"curl"}},       // by description
      {"keyword=detail%20of%20q", {"quiet"}}, // by detailed description
      {"keyword=", {"quiet", "curl", "vim"}},
      {"", {"quiet", "curl", "vim"}},
      {"keyword=%25", {"quiet", "curl", "vim"}},  // "%" keeps its LIKE meaning
      {"keyword=100%25", {"quiet"}},
      {"keyword=v_m", {"vim"}},
      {"keyword=nothing-like-it", {}},
      {"keyword=&page_size=2", {"quiet", "curl"}},
      {"keyword=&page_size=2&cursor=2024-02-01%2000:00:00", {"quiet", "curl"}},
      {"keyword=&page_size=", {}},
  };
  for (const auto& c : cases) {
    auto res = srv_->Get("/tools/search?" + c.query);
    ASSERT_EQ(res.status, 200) << c.query << ": " << res.body;
    Json data = res.Json()["data"];
    EXPECT_EQ(Names(data), c.want) << c.query;
    if (c.want.empty()) {
      EXPECT_TRUE(data.is_null()) << c.query;
    }
  }

  // An empty keyword lists quiet, curl, vim in that order, so index 2 is `vim` and index 0 is
  // `quiet`.
  Json data = srv_->Get("/tools/search?keyword=").Json()["data"];
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(Keys(data[2]), (std::vector<std::string>{"catagory", "collections", "contributors", "createdat",
                                                     "description", "image", "loves", "resourceId", "resourceName",
                                                     "resourceType", "tags", "views"}));
  EXPECT_EQ(data[2]["image"], (Json{"/uploads/v1.png"}));  // only the lowest sort_order
  EXPECT_EQ(data[2]["tags"], (Json{"editor", "editor-cli"}));
  EXPECT_EQ(data[2]["contributors"], (Json{"ann"}));
  EXPECT_EQ(data[0]["image"].dump(), "[]");  // never null in the search
  EXPECT_TRUE(data[0]["tags"].is_null());
  EXPECT_TRUE(data[0]["contributors"].is_null());
  EXPECT_EQ(data[1]["tags"], (Json{"http"}));
}

// The tool is pending yet its detail answers 200, so the detail read does not filter by status.
TEST_F(CatalogueTools, DetailShapeAndValues) {
  int64_t ann = db_->AddUser("ann");
  int64_t id = AddTool({.name = "vim", .status = "pending", .created = "2024-03-05 14:07:09", .views = 12,
                        .loves = 4, .storedCollections = 40, .tags = {"editor"},
                        .images = {"/uploads/2.png", "/uploads/1.png"}, .contributors = {ann},
                        .liveCollections = 3});
  // Of these four comments, one is deleted and one belongs to another resource kind. That leaves a
  // `comment_count` of 2, while `comments` itself stays an empty array.
  db_->Exec(
      "INSERT INTO comments (resource_type, resource_id, user_id, content, created_at, updated_at, deleted_at) "
      "VALUES ('tool', ?, ?, 'one', NOW(), NOW(), NULL), ('tool', ?, ?, 'two', NOW(), NOW(), NULL), "
      "('tool', ?, ?, 'gone', NOW(), NOW(), NOW()), ('project', ?, ?, 'other kind', NOW(), NOW(), NULL)",
      id, ann, id, ann, id, ann, id, ann);
  db_->Exec("INSERT INTO likes (user_id, resource_type, resource_id, created_at) VALUES (?, 'tool', ?, NOW())", ann,
            id);

  // A valid token changes nothing: the route has no access middleware, so the caller is unknown.
  auto res = srv_->GetAuth(fmt::format("/tools/{}?resourceType=tool", id), srv_->Token(ann, "ann"));
  ASSERT_EQ(res.status, 200) << res.body;
  Json body = res.Json();
  EXPECT_EQ(body["message"], "success");
  const Json& tool = body["data"];
  EXPECT_EQ(Keys(tool), (std::vector<std::string>{"catagory", "collections", "comment_count", "comments",
                                                  "createdDate", "description", "description_detail", "image",
                                                  "iscollected", "isliked", "loves", "resourceId", "resourceLink",
                                                  "resourceName", "resourceType", "tags", "type", "views"}));
  EXPECT_EQ(tool["resourceId"], id);
  EXPECT_EQ(tool["resourceName"], "vim");
  EXPECT_EQ(tool["resourceLink"], "https://example.com/vim");
  EXPECT_EQ(tool["description_detail"], "detail of vim");
  EXPECT_EQ(tool["image"], (Json{"/uploads/1.png", "/uploads/2.png"}));
  EXPECT_EQ(tool["tags"], (Json{"editor"}));
  EXPECT_EQ(tool["type"], "external");
  EXPECT_EQ(tool["views"], 12);
  EXPECT_EQ(tool["loves"], 4);
  // Collections are 3 live rows, not the stored 40.
  EXPECT_EQ(tool["collections"], 3);
  EXPECT_EQ(tool["isliked"], false);
  EXPECT_EQ(tool["iscollected"], false);
  EXPECT_EQ(tool["comment_count"], 2);
  EXPECT_EQ(tool["comments"].dump(), "[]");
  EXPECT_EQ(tool["createdDate"], "2024-03-05");

  // `nullptr` stores SQL NULL. Both NULL and an empty `tool_type` report `external`; only a set
  // value passes through.
  struct TypeCase {
    db::Param stored;
    const char* want;
  } types[] = {{"internal", "internal"}, {nullptr, "external"}, {"", "external"}};
  for (const auto& c : types) {
    db_->Exec("UPDATE tools SET tool_type = ? WHERE resource_id = ?", c.stored, id);
    EXPECT_EQ(srv_->Get(fmt::format("/tools/{}", id)).Json()["data"]["type"], c.want) << c.want;
  }

  // Without tags or images the lists are null; comments stay [].
  int64_t bare = AddTool({.name = "bare"});
  Json plain = srv_->Get(fmt::format("/tools/{}", bare)).Json()["data"];
  EXPECT_TRUE(plain["image"].is_null());
  EXPECT_TRUE(plain["tags"].is_null());
  EXPECT_EQ(plain["comments"].dump(), "[]");
  EXPECT_EQ(plain["comment_count"], 0);
}

// The 404 body puts `message` before `data`, the reverse of the success answers. Its text joins
// the route's prefix and the repository's error.
TEST_F(CatalogueTools, DetailNotFoundAndItsTraces) {
  auto res = srv_->Get("/tools/987654?resourceType=tool");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, R"({"message":"Tool not found: tool not found","data":null})");
  // The route's lines are checked on stderr and the repository's `GetByID` pair on stdout. The
  // `GetByID` lines must be adjacent and carry the SQL no-rows error text.
  EXPECT_TRUE(srv_->WaitForLog("[DEBUG] GetTool error: resourceID=987654, error=tool not found"));
  std::string out = srv_->Stdout();
  EXPECT_NE(out.find("[DEBUG] GetByID: querying tool with resourceID=987654 (with tool_type)\n"
                     "[DEBUG] GetByID error: resourceID=987654, error=sql: no rows in result set\n"),
            std::string::npos)
      << out;
  std::string err = srv_->Stderr();
  EXPECT_NE(err.find("[DEBUG] GetTool called: resourceID=987654, resourceType=tool\n"), std::string::npos) << err;

  // "submit" is only a POST route: a GET is the detail of a tool with that id.
  auto submit = srv_->Get("/tools/submit");
  EXPECT_EQ(submit.status, 404);
  EXPECT_EQ(submit.Json()["message"], "Tool not found: tool not found");
}

// A rejected tool still answers 200. The success trace names its status.
TEST_F(CatalogueTools, DetailSuccessTraces) {
  int64_t id = AddTool({.name = "traced", .status = "rejected"});
  ASSERT_EQ(srv_->Get(fmt::format("/tools/{}", id)).status, 200);
  std::string success = fmt::format("[DEBUG] GetTool success: resourceID={}", id);
  EXPECT_TRUE(srv_->WaitForLog(success));
  std::string out = srv_->Stdout();
  EXPECT_NE(out.find(fmt::format("[DEBUG] GetByID: querying tool with resourceID={0} (with tool_type)\n"
                                 "[DEBUG] GetByID success: toolID={0}, name=traced, status=rejected\n",
                                 id)),
            std::string::npos)
      << out;
}

// A database made before the listing indexes (not migrated yet) answers the same pages, the
// hints that name them dropped; the category index is asked for once and then left out.
TEST(CatalogueToolsWithoutListingIndexes, PagesAreTheSame) {
  auto db = TestDatabase::Create("cat_tools_noidx");
  TARNVEL_REQUIRE_DB(db);
  // Each row gives name, category, creation time and one tag. All four are approved and have no
  // other values set.
  const char* tools[][4] = {
      {"a1", "A", "2024-01-01 00:00:00", "x"}, {"a2", "A", "2024-02-01 00:00:00", "y"},
      {"b1", "B", "2024-03-01 00:00:00", "x"}, {"a3", "A", "2024-04-01 00:00:00", "x"},
  };
  for (const auto& t : tools) {
    int64_t id = db->Insert(
        "INSERT INTO tools (resource_type, resource_name, category, submitter_id, status, created_at, updated_at) "
        "VALUES ('tool', ?, ?, 1, 'approved', ?, ?)",
        t[0], t[1], t[2], t[2]);
    db->Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (?, ?)", id, t[3]);
  }
  auto srv = TestServer::Start({.dsn = db->Dsn()});
  // The duplicated category must not duplicate rows. The cursor equal to `a3`'s time leaves `a3`
  // out. The last case expects `a3` then `b1`, the two newest ids among the tag-x tools.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"catagory=A", {"a3", "a2", "a1"}},
      {"catagory=A&catagory=A&cursor=2024-04-01%2000:00:00", {"a2", "a1"}},
      {"catagory=A&tag=x", {"a3", "a1"}},
      {"tag=x&cursor=2024-04-01%2000:00:00", {"b1", "a1"}},
      {"tag=x&sort=loves&page_size=2", {"a3", "b1"}},
  };
  auto check = [&] {
    for (const auto& [query, want] : cases) {
      auto res = srv->Get("/tools/profile?" + query);
      ASSERT_EQ(res.status, 200) << query << ": " << res.body;
      EXPECT_EQ(Names(res.Json()["data"]), want) << query;
    }
  };
  // One pass runs with the indexes. After they are dropped, two passes run: the second uses
  // whatever the server remembered after the first found them missing.
  check();
  db->Exec("DROP INDEX idx_tools_status_category_created ON tools;\nDROP INDEX idx_tools_status_created ON tools;\n"
           "DROP INDEX idx_tools_status_loves ON tools");
  check();
  check();
}

// A database whose tools table has no tool_type column at all.
TEST(CatalogueToolsWithoutTypeColumn, DetailReportsExternal) {
  auto db = TestDatabase::Create("cat_tools_notype");
  TARNVEL_REQUIRE_DB(db);
  // The column is dropped before the server starts, so the server sees it absent from the first
  // request.
  db->Exec("ALTER TABLE tools DROP COLUMN tool_type");
  int64_t id = db->Insert(
      "INSERT INTO tools (resource_type, resource_name, submitter_id, status, created_at, updated_at) "
      "VALUES ('tool', 'plain', 1, 'approved', '2024-01-02 03:04:05', '2024-01-02 03:04:05')");
  auto srv = TestServer::Start({.dsn = db->Dsn()});

  auto res = srv->Get(fmt::format("/tools/{}", id));
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Json()["data"]["type"], "external");
  EXPECT_EQ(res.Json()["data"]["createdDate"], "2024-01-02");
  // The repository trace records that it read without the column.
  EXPECT_TRUE(srv->WaitForLog(fmt::format("[DEBUG] GetByID: querying tool with resourceID={} (without tool_type)", id)));
  EXPECT_EQ(srv->Get("/tools/profile").Json()["data"][0]["resourceName"], "plain");

  // The column is asked for once, not on every read: one added while the server runs is used
  // from the next start.
  db->Exec("ALTER TABLE tools ADD COLUMN tool_type VARCHAR(255) NULL");
  db->Exec("UPDATE tools SET tool_type = 'internal' WHERE resource_id = ?", id);
  EXPECT_EQ(srv->Get(fmt::format("/tools/{}", id)).Json()["data"]["type"], "external");
  // The old server is stopped before a new one starts on the same database; only the new one sees
  // the added column.
  srv.reset();
  srv = TestServer::Start({.dsn = db->Dsn()});
  EXPECT_EQ(srv->Get(fmt::format("/tools/{}", id)).Json()["data"]["type"], "internal");
}

}  // namespace

namespace {

// The detail answer of the tool the test below seeds, with its type and comment count.
std::string DetailBody(int64_t id, int commentCount, std::string_view type) {
  // The full detail body, with keys in alphabetical order. `{0}` is the id, `{1}` the comment
  // count and `{2}` the type; doubled braces are literal JSON braces. Collections is 2: the two
  // live tool rows, not the project row and not the stored 9. Tags keep insertion order. Images
  // are ordered by `sort_order`, so `/a.png` (0) comes before b and c (both 1).
  return fmt::format(
      R"({{"data":{{"catagory":"效率","collections":2,"comment_count":{1},"comments":[],"createdDate":"2024-02-03",)"
      R"("description":"about it","description_detail":"all of it","image":["/a.png","/b.png","/c.png"],)"
      R"("iscollected":false,"isliked":false,"loves":4,"resourceId":{0},"resourceLink":"https://example.com/x",)"
      R"("resourceName":"multi","resourceType":"tool","tags":["zeta","alpha","mid"],"type":"{2}","views":5}},)"
      R"("message":"success"}})",
      id, commentCount, type);
}

}  // namespace

// Child orders, a path text that only begins with the id, counts and lists whose table is gone
// (each falls back alone), and the type column: asked once and remembered, and asked again when
// a statement finds the column gone, for the detail and the view counter alike.
TEST(CatalogueToolsDetailReads, ChildOrdersFallbacksAndTheTypeColumn) {
  auto db = TestDatabase::Create("cat_tools_detail");
  TARNVEL_REQUIRE_DB(db);
  int64_t user = db->AddUser("maker");
  int64_t id = db->Insert(
      "INSERT INTO tools (resource_type, resource_name, resource_link, description, description_detail, category, "
      "tool_type, submitter_id, status, views, loves, collections, created_at, updated_at) VALUES ('tool', 'multi', "
      "'https://example.com/x', 'about it', 'all of it', '效率', 'internal', 1, 'approved', 5, 4, 9, "
      "'2024-02-03 04:05:06', '2024-02-03 04:05:06')");
  db->Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (?, 'zeta'), (?, 'alpha'), (?, 'mid')", id, id, id);
  db->Exec("INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES (?, '/b.png', 1), (?, '/a.png', 0), "
           "(?, '/c.png', 1)",
           id, id, id);
  db->Exec("INSERT INTO tool_contributors (tool_id, user_id) VALUES (?, ?)", id, user);
  db->Exec("INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES (7, 'tool', ?, NOW()), "
           "(8, 'tool', ?, NOW()), (9, 'project', ?, NOW())",
           id, id, id);
  db->Exec("INSERT INTO comments (resource_type, resource_id, user_id, content, created_at, updated_at, deleted_at) "
           "VALUES ('tool', ?, 1, 'a', NOW(), NOW(), NULL), ('tool', ?, 1, 'b', NOW(), NOW(), NULL), "
           "('tool', ?, 1, 'c', NOW(), NOW(), NOW()), ('project', ?, 1, 'd', NOW(), NOW(), NULL)",
           id, id, id, id);
  auto srv = TestServer::Start({.dsn = db->Dsn()});

  // The first read after start uses the type column, so `type` is `internal`.
  EXPECT_EQ(srv->Get(fmt::format("/tools/{}", id)).body, DetailBody(id, 2, "internal"));
  // A path text that only begins with the id finds the row as before, and so do its counts.
  EXPECT_EQ(srv->Get(fmt::format("/tools/{}abc", id)).body, DetailBody(id, 2, "internal"));
  auto list = srv->Get("/tools/profile").Json()["data"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["tags"], (Json{"zeta", "alpha", "mid"}));
  EXPECT_EQ(list[0]["image"], (Json{"/a.png", "/b.png", "/c.png"}));
  EXPECT_EQ(list[0]["contributors"], (Json{"maker"}));

  // With comments and contributors gone, the detail body differs only in `comment_count` dropping
  // to 0. In the list, contributors turn null while tags stay.
  db->Exec("RENAME TABLE comments TO comments_away;\nRENAME TABLE tool_contributors TO tool_contributors_away");
  EXPECT_EQ(srv->Get(fmt::format("/tools/{}", id)).body, DetailBody(id, 0, "internal"));
  list = srv->Get("/tools/profile").Json()["data"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["tags"], (Json{"zeta", "alpha", "mid"}));
  EXPECT_TRUE(list[0]["contributors"].is_null());
  db->Exec("RENAME TABLE comments_away TO comments;\nRENAME TABLE tool_contributors_away TO tool_contributors");
  // Without one list's table the row, its counts and the other list still come.
  db->Exec("RENAME TABLE tool_images TO tool_images_away");
  auto partial = srv->Get(fmt::format("/tools/{}", id)).Json()["data"];
  EXPECT_TRUE(partial["image"].is_null());
  EXPECT_EQ(partial["tags"], (Json{"zeta", "alpha", "mid"}));
  EXPECT_EQ(partial["comment_count"], 2);
  EXPECT_EQ(partial["collections"], 2);
  db->Exec("RENAME TABLE tool_images_away TO tool_images");

  // The counter goes from the stored 5 to 6, and still reaches 7 after the column is dropped
  // mid-run.
  EXPECT_EQ(srv->Request("POST", fmt::format("/tools/{}/views", id)).body,
            R"({"data":{"views":6},"message":"success"})");
  db->Exec("ALTER TABLE tools DROP COLUMN tool_type");
  EXPECT_EQ(srv->Request("POST", fmt::format("/tools/{}/views", id)).body,
            R"({"data":{"views":7},"message":"success"})");
  auto detail = srv->Get(fmt::format("/tools/{}", id)).Json()["data"];
  EXPECT_EQ(detail["type"], "external");
  EXPECT_EQ(detail["views"], 7);
  // After the column is dropped, the detail read must trace `without tool_type` followed directly
  // by its success line.
  std::string without = fmt::format(
      "[DEBUG] GetByID: querying tool with resourceID={0} (without tool_type)\n"
      "[DEBUG] GetByID success: toolID={0}, name=multi, status=approved\n",
      id);
  ASSERT_TRUE(srv->WaitForLog(without));
  std::string out = srv->Stdout();
  size_t first = out.find(without);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find(fmt::format("[DEBUG] GetByID: querying tool with resourceID={} (with tool_type)\n", id)),
            std::string::npos);
  // Once the column is found missing, no later read asks for it again. So `(with tool_type)`
  // appears only before the first `without` trace.
  EXPECT_EQ(out.find("(with tool_type)", first), std::string::npos) << out;
}
