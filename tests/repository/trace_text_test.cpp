#include <gtest/gtest.h>

#include "repository/id_batch.h"
#include "repository/trace_text.h"

namespace {

TEST(TraceText, ValuesInThePlainForm) {
  http::Json item = http::Json::object();
  item["tags"] = http::Json::array({"a b", "c"});
  item["resourceId"] = 12;
  item["name"] = "Tool";
  item["image"] = http::Json::array();
  item["auditTime"] = nullptr;
  EXPECT_EQ(trace::Value(item), "map[auditTime:<nil> image:[] name:Tool resourceId:12 tags:[a b c]]");
  EXPECT_EQ(trace::Value(http::Json::array()), "[]");
  EXPECT_EQ(trace::Value(http::Json::array({"x"})), "[x]");
}

TEST(TraceText, TimesWithZone) {
  DateTime utc{.year = 2024, .month = 3, .day = 5, .hour = 14, .minute = 7, .second = 9, .nanos = 0, .utc = true};
  EXPECT_EQ(trace::Time(utc), "2024-03-05 14:07:09 +0000 UTC");
  utc.nanos = 500000000;
  EXPECT_EQ(trace::Time(utc), "2024-03-05 14:07:09.5 +0000 UTC");
  DateTime local{.year = 2024, .month = 3, .day = 5, .hour = 14, .minute = 7, .second = 9};
  EXPECT_EQ(trace::Time(local).rfind("2024-03-05 14:07:09 ", 0), 0u);
}

TEST(IdBatch, MarkerBecomesPlaceholders) {
  EXPECT_EQ(batch::WithIds("SELECT a FROM t WHERE id IN ({ids}) ORDER BY a", 3),
            "SELECT a FROM t WHERE id IN (?, ?, ?) ORDER BY a");
  EXPECT_EQ(batch::Distinct({3, 1, 3, 2, 1}), (std::vector<int64_t>{3, 1, 2}));
}

TEST(IdBatch, GroupingKeepsOrderAndSkipsNulls) {
  auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"id", "v"});
  db::Rows rows;
  rows.names = names;
  auto add = [&](std::optional<std::string> id, std::optional<std::string> v) {
    rows.rows.emplace_back(std::vector<std::optional<std::string>>{std::move(id), std::move(v)}, names.get(), false);
  };
  add("1", "b");
  add("2", std::nullopt);
  add("1", "a");
  add("2", "z");
  add("x", "ignored");
  auto all = batch::GroupTexts(rows);
  EXPECT_EQ(all[1], (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(all[2], (std::vector<std::string>{"z"}));
  auto first = batch::FirstTexts(rows);
  EXPECT_EQ(first[1], (std::vector<std::string>{"b"}));
  EXPECT_TRUE(first[2].empty());  // the first row of 2 is NULL: like a LIMIT 1 read, nothing
  EXPECT_EQ(first.size(), 2u);
}

}  // namespace
