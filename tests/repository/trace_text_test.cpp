#include <gtest/gtest.h>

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

}  // namespace
