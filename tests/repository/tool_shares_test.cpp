/*
 * Tests WalkOrderingIndex, which gives a yes or no for a page of tagged tools from stored share
 * counts, and the ShareKey and PairKey helpers that form lookup keys. Shares builds a fixed sample
 * with per-category, per-tag and category-tag pair counts, and each case describes a page and the
 * expected answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repository/tool_shares.h"

namespace {

using repository::PairKey;
using repository::ShareKey;
using repository::TaggedPage;
using repository::ToolShares;
using repository::WalkOrderingIndex;
using V = std::vector<std::string>;

// 10,000 listed tools: "python" on a quarter of them, "ai" on 4 %, "niche" on 1 %. "docker"
// is common, but almost only among the "ops" tools.
ToolShares Shares() {
  ToolShares s;
  s.listed = 10'000;
  s.categories = {{"ops", 1'000}, {"design", 1'000}};
  s.tags = {{"python", 2'500}, {"ai", 400}, {"niche", 100}, {"docker", 1'000}};
  s.pairs = {{PairKey("ops", "python"), 250},   {PairKey("design", "python"), 250},
             {PairKey("ops", "docker"), 990},   {PairKey("design", "docker"), 10},
             {PairKey("design", "ai"), 40}};
  return s;
}

// python is on 2,500 of 10,000 tools, so a page of 10 walks but a page of 100 does not, and ai at
// 4 % walks at 10 but not at 20. niche alone does not walk, yet niche with ai does. With a
// category, the pair count decides: design has 40 ai tools, which walks when measured against the
// category's 1,000 (categoryIndexed) but not against all tools. skipsNewer, no tags or a zero page
// size give no.
TEST(ToolShares, WalksOnlyWhereAPageOfMatchesIsNear) {
  const ToolShares shares = Shares();
  struct Case {
    const char* what;
    V categories, tags;
    int64_t pageSize;
    bool skipsNewer, walk, categoryIndexed = false;
  } cases[] = {
      {"common tag", {}, {"python"}, 10, false, true},
      {"common tag, large page", {}, {"python"}, 100, false, false},
      {"tag on 4 %", {}, {"ai"}, 10, false, true},
      {"tag on 4 %, page of 20", {}, {"ai"}, 20, false, false},
      {"rare tag", {}, {"niche"}, 10, false, false},
      {"rare tags together", {}, {"niche", "ai"}, 10, false, true},
      {"the same tag twice counts once", {}, {"ai", "AI"}, 20, false, false},
      {"unknown tag", {}, {"nobody-uses-this"}, 10, false, false},
      {"tag in the other case", {}, {"Python "}, 10, false, true},
      {"common tag in its category", {"ops"}, {"docker"}, 10, false, true},
      {"common tag, rare in this category", {"design"}, {"docker"}, 10, false, false},
      {"tag on 4 % of the category's own index", {"design"}, {"ai"}, 10, false, true, true},
      {"the same, over every tool's index", {"design"}, {"ai"}, 10, false, false},
      {"common tag below a cursor, other ordering", {}, {"python"}, 10, true, false},
      {"no tags", {}, {}, 10, false, false},
      {"no page", {}, {"python"}, 0, false, false},
  };
  for (const auto& c : cases) {
    const TaggedPage page{.categories = c.categories,
                          .tags = c.tags,
                          .pageSize = c.pageSize,
                          .skipsNewer = c.skipsNewer,
                          .categoryIndexed = c.categoryIndexed};
    EXPECT_EQ(WalkOrderingIndex(shares, page), c.walk) << c.what;
  }
  const V none, python{"python"};
  // With no counts there is no estimate, and the answer is no.
  EXPECT_FALSE(WalkOrderingIndex(ToolShares{}, {.categories = none, .tags = python, .pageSize = 10}))
      << "no estimate yet";
}

// Only ASCII letters are lowered and only trailing blanks trimmed: the leading blank of " C++"
// stays and non-ASCII text passes through. PairKey keeps the boundary, so "a"+"bc" and "ab"+"c"
// give different keys.
TEST(ToolShares, KeysFoldAsciiCaseAndTrailingBlanks) {
  EXPECT_EQ(ShareKey("PyThon  "), "python");
  EXPECT_EQ(ShareKey(" C++"), " c++");
  EXPECT_EQ(ShareKey("编辑器"), "编辑器");
  EXPECT_NE(PairKey("a", "bc"), PairKey("ab", "c"));
}

}  // namespace
