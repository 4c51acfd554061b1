/*
 * Tests the batch helpers for reads by a list of ids. WithIds puts n comma-separated placeholders
 * in place of the {ids} marker, and Distinct drops repeated ids while keeping first appearances.
 * GroupTexts and FirstTexts map the number in each row's first column to the texts in its second.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/id_batch.h"

namespace {

TEST(IdBatch, MarkerBecomesPlaceholders) {
  EXPECT_EQ(db::batch::WithIds("SELECT a FROM t WHERE id IN ({ids}) ORDER BY a", 3),
            "SELECT a FROM t WHERE id IN (?, ?, ?) ORDER BY a");
  EXPECT_EQ(db::batch::Distinct({3, 1, 3, 2, 1}), (std::vector<int64_t>{3, 1, 2}));
}

TEST(IdBatch, GroupingKeepsOrderAndSkipsNulls) {
  auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"id", "v"});
  db::Rows rows;
  rows.names = names;
  auto add = [&](std::optional<std::string> id, std::optional<std::string> v) {
    // Rows are built by hand. Each row keeps a raw pointer to the names vector, which rows.names
    // keeps alive.
    rows.rows.emplace_back(std::vector<std::optional<std::string>>{std::move(id), std::move(v)}, names.get(), false);
  };
  add("1", "b");
  add("2", std::nullopt);
  add("1", "a");
  add("2", "z");
  add("x", "ignored");
  auto all = db::batch::GroupTexts(rows);
  // Values keep row order, and NULL values are skipped.
  EXPECT_EQ(all[1], (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(all[2], (std::vector<std::string>{"z"}));
  auto first = db::batch::FirstTexts(rows);
  EXPECT_EQ(first[1], (std::vector<std::string>{"b"}));
  // FirstTexts looks only at each id's first row, so a NULL there leaves that id with nothing.
  EXPECT_TRUE(first[2].empty());  // the first row of 2 is NULL: like a LIMIT 1 read, nothing
  EXPECT_EQ(first.size(), 2u);
}

}  // namespace
