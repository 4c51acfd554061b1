/*
 * Checks the small helpers behind browse queries. ParseCreationCursor accepts only the exact
 * "YYYY-MM-DD HH:MM:SS" form with a real calendar date and time. ParseLeadingInt reads the integer
 * at the start of the text. ExchangeSortDescending orders by a key, largest first. TakeListOrNull
 * and UniqueIds handle grouped results. AppendInList writes an IN clause with its place count
 * padded to a power of two.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "repository/browse_common.h"

namespace {

TEST(BrowseCursor, OnlyTheFullDateTimeFormCounts) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"2024-05-01 00:00:00", "2024-05-01 00:00:00"},
      {"2024-02-29 23:59:59", "2024-02-29 23:59:59"},
      {"2000-02-29 12:00:00", "2000-02-29 12:00:00"},
      {"", std::nullopt},
      {"newest", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"2024-05-01T00:00:00", std::nullopt},
      {"2024-05-01 00:00", std::nullopt},
      {"2024-05-01 00:00:00Z", std::nullopt},
      {"2024-05-01 00:00:00.5", std::nullopt},
      {" 2024-05-01 00:00:00", std::nullopt},
      {"2024-5-01 00:00:00", std::nullopt},
      {"2024-05-01 0:00:000", std::nullopt},
      {"2023-02-29 00:00:00", std::nullopt},
      {"1900-02-29 00:00:00", std::nullopt},
      {"2024-04-31 00:00:00", std::nullopt},
      {"2024-13-01 00:00:00", std::nullopt},
      {"2024-00-10 00:00:00", std::nullopt},
      {"2024-05-00 00:00:00", std::nullopt},
      {"2024-05-01 24:00:00", std::nullopt},
      {"2024-05-01 12:60:00", std::nullopt},
      {"2024-05-01 12:00:60", std::nullopt},
      {"2024-05-01 1a:00:00", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browse::ParseCreationCursor(c.text), c.want) << "cursor \"" << c.text << "\"";
  }
}

TEST(BrowseOffset, LeadingIntegerOfTheText) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {
      {"", 0},
      {"20", 20},
      {"7a", 7},
      {"7 8", 7},
      {"abc", 0},
      {"a7", 0},
      {"  12", 12},
      {"\t3", 3},
      {"+5", 5},
      {"-3", -3},
      {"-", 0},
      {"+x", 0},
      {"- 3", 0},
      {"007", 7},
      {"1.9", 1},
      {"99999999999999999999", kMax},
      {"-99999999999999999999", kMin},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browse::ParseLeadingInt(c.text), c.want) << "offset \"" << c.text << "\"";
  }
}

// The "most materials" pass: (count, label) pairs; only the count decides.
TEST(BrowseExchangeSort, LargestFirstWithThePlainExchangePass) {
  using Item = std::pair<int, char>;
  struct Case {
    std::vector<Item> in, want;
  } cases[] = {
      {{}, {}},
      {{{3, 'a'}}, {{3, 'a'}}},
      // Already in order: nothing moves, equal counts keep their places.
      {{{5, 'a'}, {2, 'b'}, {2, 'c'}, {0, 'd'}}, {{5, 'a'}, {2, 'b'}, {2, 'c'}, {0, 'd'}}},
      {{{1, 'a'}, {4, 'b'}, {2, 'c'}}, {{4, 'b'}, {2, 'c'}, {1, 'a'}}},
      // The pass swaps across equal items: the two 1s end up reversed.
      {{{1, 'a'}, {1, 'b'}, {2, 'c'}}, {{2, 'c'}, {1, 'b'}, {1, 'a'}}},
      {{{1, 'a'}, {2, 'b'}, {1, 'c'}}, {{2, 'b'}, {1, 'a'}, {1, 'c'}}},
  };
  for (auto& c : cases) {
    // The key gives the count alone, so the labels only show where each item went.
    browse::ExchangeSortDescending(c.in, [](const Item& item) { return item.first; });
    EXPECT_EQ(c.in, c.want);
  }
}

TEST(BrowseLists, EmptyGroupsAreNull) {
  browse::TextLists lists{{1, {"a", "b"}}, {3, {}}};
  EXPECT_EQ(browse::TakeListOrNull(lists, 1), (model::TextList{{"a", "b"}}));
  // An id that is missing (2) and an id whose list is empty (3) both give nullopt.
  EXPECT_EQ(browse::TakeListOrNull(lists, 2), std::nullopt);
  EXPECT_EQ(browse::TakeListOrNull(lists, 3), std::nullopt);
  // Duplicates are dropped and each id keeps the place where it first appeared.
  EXPECT_EQ(browse::UniqueIds({3, 1, 3, 2, 1}), (std::vector<int64_t>{3, 1, 2}));
}

// Lists are padded to 2, 4, 8, ... places with their last value, so that one statement serves
// every list length up to its size.
TEST(BrowseLists, InListsArePaddedWithTheirLastValue) {
  struct Case {
    std::vector<std::string> values;
    std::string sql;
    std::vector<std::string> params;
  } cases[] = {
      {{}, "", {}},
      {{"a"}, "x IN (?, ?)", {"a", "a"}},
      {{"a", "b"}, "x IN (?, ?)", {"a", "b"}},
      {{"a", "b", "c"}, "x IN (?, ?, ?, ?)", {"a", "b", "c", "c"}},
      {{"a", "b", "c", "d", "e"}, "x IN (?, ?, ?, ?, ?, ?, ?, ?)", {"a", "b", "c", "d", "e", "e", "e", "e"}},
  };
  for (const auto& c : cases) {
    std::string sql;
    db::Params params;
    // With no values nothing is written, not even the prefix. Otherwise the place count is the
    // smallest power of two that is at least 2 and at least the number of values: 1 value gives 2
    // places and 5 give 8, and the spare places repeat the last value.
    browse::AppendInList(sql, params, "x IN (", c.values, ")");
    EXPECT_EQ(sql, c.sql);
    std::vector<std::string> texts;
    // std::get throws if a parameter is not a string, which would fail the test.
    for (const auto& p : params) texts.push_back(std::get<std::string>(p));
    EXPECT_EQ(texts, c.params);
  }
}

}  // namespace
