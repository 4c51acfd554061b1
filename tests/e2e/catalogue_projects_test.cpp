/*
 * Checks the project catalogue endpoints end to end: /projects/profile for the list,
 * /projects/search for the search, and /projects/{id} for the detail. Rows are seeded through
 * AddProject and db_, and responses are compared with the JSON helpers. The pending and rejected
 * projects seeded here stay out of lists and searches and get 404 as a detail. Lists default to
 * newest first. Cursor text is read as a leading integer after spaces, so "1x" means offset 1. The
 * list filters on the query key "catagory" while the search uses "category". Items also carry
 * pairs of alias fields with equal values.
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
using testing_support::ProjectSeed;
using Json = nlohmann::ordered_json;
using testing_support::Keys;
using testing_support::Names;
using testing_support::Sorted;

// kDatabase names the test database this fixture's tests run against.
class CatalogueProjects : public CatalogueSuite<CatalogueProjects> {
 public:
  static constexpr const char* kDatabase = "cat_projects";
};

// With no projects, both endpoints answer 200 with data null.
TEST_F(CatalogueProjects, EmptyCatalogueAnswersNull) {
  for (const char* path : {"/projects/profile", "/projects/search"}) {
    auto res = srv_->Get(path);
    ASSERT_EQ(res.status, 200) << path;
    EXPECT_EQ(res.body, R"({"data":null,"message":"success"})") << path;
  }
}

// The pending project "waiting" is the newest (June) yet absent; full (March) comes before bare
// (January).
TEST_F(CatalogueProjects, ListItemShape) {
  int64_t ann = db_->AddUser("ann");
  int64_t bob = db_->AddUser("bob");
  int64_t id = AddProject({.name = "full", .created = "2024-03-05 14:07:09", .views = 7, .storedCollections = 50,
                           .techs = {"go", "vue"}, .images = {"/uploads/p2.png", "/uploads/p1.png"},
                           .authors = {ann, bob}, .liveCollections = 2});
  AddProject({.name = "bare", .created = "2024-01-01 00:00:00", .cover = "/uploads/cover.png"});
  AddProject({.name = "waiting", .status = "pending", .created = "2024-06-01 00:00:00"});

  auto res = srv_->Get("/projects/profile");
  ASSERT_EQ(res.status, 200) << res.body;
  Json data = res.Json()["data"];
  ASSERT_EQ(Names(data), (std::vector<std::string>{"full", "bare"}));

  // Alias pairs: projectId and id, techStack and technologies, authername and contributors (user
  // names), cover, coverImage and logo, createdat and createdAt.
  const Json& item = data[0];
  EXPECT_EQ(Keys(item), Sorted({"projectId", "id", "resourceType", "name", "description", "category", "techStack",
                                "technologies", "authername", "contributors", "cover", "coverImage", "logo",
                                "createdat", "createdAt", "collections", "views"}));
  EXPECT_EQ(item["projectId"], id);
  EXPECT_EQ(item["id"], id);
  EXPECT_EQ(item["resourceType"], "project");
  EXPECT_EQ(item["description"], "about full");
  EXPECT_EQ(item["category"], "web");
  EXPECT_EQ(item["techStack"], (Json{"go", "vue"}));
  EXPECT_EQ(item["technologies"], (Json{"go", "vue"}));
  EXPECT_EQ(item["authername"], (Json{"ann", "bob"}));
  EXPECT_EQ(item["contributors"], (Json{"ann", "bob"}));
  // The list shows the stored cover only; the picture fallback belongs to the detail.
  EXPECT_EQ(item["cover"], "");
  EXPECT_EQ(item["coverImage"], "");
  EXPECT_EQ(item["logo"], "");
  EXPECT_EQ(item["createdat"], "2024-03-05");
  EXPECT_EQ(item["createdAt"], "2024-03-05");
  // 2 is the live count, not the stored 50.
  EXPECT_EQ(item["collections"], 2);
  EXPECT_EQ(item["views"], 7);

  const Json& bare = data[1];
  EXPECT_TRUE(bare["techStack"].is_null());
  EXPECT_TRUE(bare["technologies"].is_null());
  EXPECT_TRUE(bare["authername"].is_null());
  EXPECT_TRUE(bare["contributors"].is_null());
  // A stored cover fills all three cover fields alike.
  EXPECT_EQ(bare["cover"], "/uploads/cover.png");
  EXPECT_EQ(bare["coverImage"], "/uploads/cover.png");
  EXPECT_EQ(bare["logo"], "/uploads/cover.png");
}

// Approved seeds: alpha (views 10, loves 1, live 0), beta (30, 3, 2), gamma (20, 4, 1) and delta
// (5, 2, 3). The pending "waiting" has 99s everywhere, so it would lead any sort if it were
// listed.
TEST_F(CatalogueProjects, ListFiltersSortsAndOffsets) {
  AddProject({.name = "alpha", .category = "A", .created = "2024-01-01 10:00:00", .views = 10, .loves = 1,
              .techs = {"go"}});
  AddProject({.name = "beta", .category = "B", .created = "2024-03-01 10:00:00", .views = 30, .loves = 3,
              .techs = {"go", "rust"}, .liveCollections = 2});
  AddProject({.name = "gamma", .category = "C", .created = "2024-06-01 10:00:00", .views = 20, .loves = 4,
              .techs = {"vue"}, .liveCollections = 1});
  AddProject({.name = "delta", .category = "A", .created = "2024-04-30 23:59:59", .views = 5, .loves = 2,
              .storedCollections = 40, .liveCollections = 3});
  AddProject({.name = "waiting", .category = "A", .status = "pending", .created = "2024-07-01 00:00:00",
              .views = 99, .loves = 99, .techs = {"go"}, .liveCollections = 9});

  using V = std::vector<std::string>;
  // Creation dates run June, April 30, March, January.
  const V newest{"gamma", "delta", "beta", "alpha"};
  struct Case {
    std::string query;
    V want;
  } cases[] = {
      {"", newest},
      {"sort=newest", newest},
      {"sort=%E6%9C%80%E6%96%B0", newest},  // 最新
      {"sort=created_at", newest},
      {"sort=Views", newest},
      {"sort=loves", {"gamma", "beta", "delta", "alpha"}},
      {"sort=%E6%9C%80%E5%A4%9A%E7%82%B9%E8%B5%9E", {"gamma", "beta", "delta", "alpha"}},  // 最多点赞
      {"sort=views", {"beta", "gamma", "alpha", "delta"}},
      {"sort=%E6%9C%80%E5%A4%9A%E6%B5%8F%E8%A7%88", {"beta", "gamma", "alpha", "delta"}},  // 最多浏览
      {"sort=collections", {"delta", "beta", "gamma", "alpha"}},
      {"sort=%E6%9C%80%E5%A4%9A%E6%94%B6%E8%97%8F", {"delta", "beta", "gamma", "alpha"}},  // 最多收藏
      {"catagory=A", {"delta", "alpha"}},
      {"catagory=A&catagory=B", {"delta", "alpha"}},  // only the first value counts
      {"catagory=", newest},                          // empty: no filter
      {"category=A", newest},                         // the list's key is "catagory"
      {"techStack=go", {"beta", "alpha"}},
      {"techStack=go&techStack=rust", {"beta", "alpha"}},
      {"techStack=vue&techStack=rust", {"gamma", "beta"}},
      {"catagory=A&techStack=go", {"alpha"}},
      {"limit=2", {"gamma", "delta"}},
      {"limit=2&cursor=2", {"beta", "alpha"}},
      {"limit=2&cursor=1x", {"delta", "beta"}},
      {"limit=2&cursor=%20%203", {"alpha"}},
      {"limit=2&cursor=abc", {"gamma", "delta"}},
      {"cursor=x1", newest},
      {"cursor=10", {}},
      {"limit=", {}},
      {"limit=abc", {}},
      {"sort=views&limit=1&cursor=1", {"gamma"}},
  };
  // Sort values the list does not know (created_at, the capitalised Views) fall back to newest.
  // techStack values are OR'd: vue or rust gives gamma and beta. Cursor "1x" is 1, "%20%203" (two
  // spaces then 3) is 3 and leaves only alpha, and "abc" or "x1" is 0. Offset 10 passes all four
  // projects and gives null.
  for (const auto& c : cases) {
    auto res = srv_->Get("/projects/profile?" + c.query);
    ASSERT_EQ(res.status, 200) << c.query << ": " << res.body;
    Json data = res.Json()["data"];
    EXPECT_EQ(Names(data), c.want) << c.query;
    if (c.want.empty()) {
      EXPECT_TRUE(data.is_null()) << c.query;
    }
  }
}

// "go hidden" is rejected, so keyword go never finds it by name.
TEST_F(CatalogueProjects, Search) {
  AddProject({.name = "alpha", .category = "A", .created = "2024-01-01 10:00:00", .techs = {"go"}});
  AddProject({.name = "beta", .category = "B", .created = "2024-03-01 10:00:00", .techs = {"golang", "rust"}});
  AddProject({.name = "gamma", .category = "C", .created = "2024-06-01 10:00:00", .techs = {"vue"}});
  AddProject({.name = "delta", .category = "A", .created = "2024-04-30 23:59:59"});
  AddProject({.name = "go hidden", .category = "A", .status = "rejected", .created = "2024-07-01 00:00:00"});

  using V = std::vector<std::string>;
  struct Case {
    std::string query;
    V want;
  } cases[] = {
      {"", {"gamma", "delta", "beta", "alpha"}},
      {"keyword=", {"gamma", "delta", "beta", "alpha"}},
      {"keyword=go", {"beta", "alpha"}},  // by technology; beta matches twice and is listed once
      {"keyword=rust", {"beta"}},
      {"keyword=about%20del", {"delta"}},
      {"keyword=detail", {}},  // the detail text is not searched
      {"category=A", {"delta", "alpha"}},
      {"category=A&category=C", {"gamma", "delta", "alpha"}},
      {"catagory=A", {"gamma", "delta", "beta", "alpha"}},  // the search's key is "category"
      {"keyword=go&category=A", {"alpha"}},
      {"limit=2", {"gamma", "delta"}},
      {"limit=2&cursor=2", {"beta", "alpha"}},
      {"limit=1&cursor=1abc", {"delta"}},
      {"limit=", {}},
  };
  // keyword matches technologies by substring (go inside golang gives beta) and the description
  // ("about del" gives delta), but not the detail text. Several category values are OR'd. Cursor
  // "1abc" reads as 1, so limit 1 yields the second newest, delta.
  for (const auto& c : cases) {
    auto res = srv_->Get("/projects/search?" + c.query);
    ASSERT_EQ(res.status, 200) << c.query << ": " << res.body;
    Json data = res.Json()["data"];
    EXPECT_EQ(Names(data), c.want) << c.query;
    if (c.want.empty()) {
      EXPECT_TRUE(data.is_null()) << c.query;
    }
  }
  // Search items carry the same 17 keys as list items.
  Json item = srv_->Get("/projects/search?keyword=rust").Json()["data"][0];
  EXPECT_EQ(item["techStack"], (Json{"golang", "rust"}));
  EXPECT_EQ(Keys(item).size(), 17u);
}

TEST_F(CatalogueProjects, DetailShapeCoverFallbackAndAuthors) {
  // nickname is made nullable so bob can hold a NULL nickname. His contributor entry then falls
  // back to the user name bob and to an empty avatar.
  db_->Exec("ALTER TABLE users MODIFY nickname VARCHAR(255) NULL");
  int64_t ann = db_->AddUser("ann");
  int64_t bob = db_->AddUser("bob");
  db_->Exec("UPDATE users SET nickname = '安', avatar = '/uploads/ann.png' WHERE id = ?", ann);
  db_->Exec("UPDATE users SET nickname = NULL, avatar = NULL WHERE id = ?", bob);
  int64_t id = AddProject({.name = "full", .created = "2024-03-05 14:07:09", .views = 9, .loves = 4,
                           .storedCollections = 50, .techs = {"go", "vue"},
                           .images = {"/uploads/second.png", "/uploads/first.png"}, .authors = {ann, bob},
                           .liveCollections = 2});
  // Of the three comments, one is deleted and one belongs to a tool with the same id, so
  // comment_count is 1.
  db_->Exec(
      "INSERT INTO comments (resource_type, resource_id, user_id, content, created_at, updated_at, deleted_at) "
      "VALUES ('project', ?, ?, 'one', NOW(), NOW(), NULL), ('project', ?, ?, 'gone', NOW(), NOW(), NOW()), "
      "('tool', ?, ?, 'other kind', NOW(), NOW(), NULL)",
      id, ann, id, ann, id, ann);

  auto res = srv_->Get(fmt::format("/projects/{}", id));
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Json()["message"], "success");
  Json p = res.Json()["data"];
  EXPECT_EQ(Keys(p), Sorted({"projectId", "resourceType", "name", "description", "detail", "details", "githubURL",
                             "githubUrl", "techStack", "technologies", "catagory", "category", "cover", "coverImage",
                             "logo", "images", "views", "collections", "isliked", "iscollected", "author",
                             "contributors", "comment_count", "comments", "createdAt"}));
  EXPECT_EQ(p["projectId"], id);
  EXPECT_EQ(p["resourceType"], "project");
  EXPECT_EQ(p["detail"], "detail of full");
  EXPECT_EQ(p["details"], "detail of full");
  EXPECT_EQ(p["githubURL"], "https://github.com/x/full");
  EXPECT_EQ(p["githubUrl"], "https://github.com/x/full");
  EXPECT_EQ(p["techStack"], (Json{"go", "vue"}));
  EXPECT_EQ(p["technologies"], (Json{"go", "vue"}));
  EXPECT_EQ(p["catagory"], "web");
  EXPECT_EQ(p["category"], "web");
  // With no cover of its own, cover stays empty while coverImage and logo take the first entry of
  // images. images comes back as first.png then second.png, although second.png was seeded first.
  EXPECT_EQ(p["cover"], "");
  EXPECT_EQ(p["coverImage"], "/uploads/first.png");
  EXPECT_EQ(p["logo"], "/uploads/first.png");
  EXPECT_EQ(p["images"], (Json{"/uploads/first.png", "/uploads/second.png"}));
  EXPECT_EQ(p["views"], 9);
  EXPECT_EQ(p["collections"], 2);
  EXPECT_EQ(p["isliked"], false);
  EXPECT_EQ(p["iscollected"], false);
  EXPECT_EQ(p["author"], (Json{"ann", "bob"}));
  EXPECT_EQ(p["contributors"].dump(),
            fmt::format(R"([{{"avatar":"/uploads/ann.png","id":{},"name":"安","role":"贡献者"}},)"
                        R"({{"avatar":"","id":{},"name":"bob","role":"贡献者"}}])",
                        ann, bob));
  EXPECT_EQ(p["comment_count"], 1);
  EXPECT_EQ(p["comments"].dump(), "[]");
  EXPECT_EQ(p["createdAt"], "2024-03-05");

  // A cover of its own wins; without cover, images or authors the lists are null and the cover empty.
  int64_t covered = AddProject({.name = "covered", .cover = "/uploads/own.png", .images = {"/uploads/x.png"}});
  // The project's own cover fills all three fields even though it also has an image.
  Json c = srv_->Get(fmt::format("/projects/{}", covered)).Json()["data"];
  EXPECT_EQ(c["cover"], "/uploads/own.png");
  EXPECT_EQ(c["coverImage"], "/uploads/own.png");
  EXPECT_EQ(c["logo"], "/uploads/own.png");
  int64_t bare = AddProject({.name = "bare"});
  Json b = srv_->Get(fmt::format("/projects/{}", bare)).Json()["data"];
  EXPECT_EQ(b["coverImage"], "");
  EXPECT_EQ(b["logo"], "");
  EXPECT_TRUE(b["images"].is_null());
  EXPECT_TRUE(b["author"].is_null());
  EXPECT_TRUE(b["contributors"].is_null());
  EXPECT_TRUE(b["techStack"].is_null());
  EXPECT_EQ(b["comment_count"], 0);
}

// Pending, rejected, missing and non-numeric ids all get the same 404 body.
TEST_F(CatalogueProjects, DetailOnlyForApprovedProjects) {
  int64_t pending = AddProject({.name = "waiting", .status = "pending"});
  int64_t rejected = AddProject({.name = "refused", .status = "rejected"});
  for (std::string path : {fmt::format("/projects/{}", pending), fmt::format("/projects/{}", rejected),
                           std::string("/projects/424242"), std::string("/projects/abc")}) {
    auto res = srv_->Get(path);
    EXPECT_EQ(res.status, 404) << path;
    EXPECT_EQ(res.body, R"({"message":"Project not found","data":null})") << path;
  }
}

}  // namespace
