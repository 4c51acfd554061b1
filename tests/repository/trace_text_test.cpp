/*
 * Checks the plain trace form of values. Objects print as map[...] with keys in sorted order and
 * blank-separated key:value pairs, arrays as blank-separated items in brackets, null as <nil>, and
 * times with a numeric offset and zone name. The collected-item test holds Describe's
 * field-by-field output to the same text that trace::Value gives for the item's JSON answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/dashboard.h"
#include "handler/dashboard_json.h"
#include "support/trace_json.h"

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
  // Trailing zeros of the fraction are dropped, so 500,000,000 nanoseconds shows as .5, and zero
  // nanoseconds shows no fraction.
  utc.nanos = 500000000;
  EXPECT_EQ(trace::Time(utc), "2024-03-05 14:07:09.5 +0000 UTC");
  DateTime local{.year = 2024, .month = 3, .day = 5, .hour = 14, .minute = 7, .second = 9};
  // A local time's offset and zone depend on the machine, so only the part up to the blank before
  // the offset is checked.
  EXPECT_EQ(trace::Time(local).rfind("2024-03-05 14:07:09 ", 0), 0u);
}

// A collected item's trace line is written field by field, without JSON; it must read exactly as
// the item's answer would in the traces' plain form.
TEST(TraceText, CollectedItemsTraceAsTheirAnswers) {
  const DateTime at{.year = 2024, .month = 2, .day = 1, .hour = 8};
  const model::CollectedTool tool{.id = 1, .name = "Tool 1", .description = "a b", .category = "dev",
                                  .tags = {"editor"}, .image = {}, .views = 7, .collections = 1, .loves = 3,
                                  .collectedAt = at};
  // bare leaves most fields at their defaults and project has a negative view count, so empty and
  // unusual values are compared too.
  const model::CollectedProject bare{.id = 4, .techStack = {}, .collectedAt = at};
  const model::CollectedProject project{.id = 3, .name = "P", .techStack = {"C++", "Go"}, .cover = "c.png",
                                        .views = -1, .collectedAt = at};
  const model::CollectedCourse course{.id = 5, .name = "C", .semester = "2024 fall", .teachers = {"Dr. Wu"},
                                      .collectedAt = at};
  auto traced = [](const auto& item) {
    trace::Fields fields;
    model::Describe(fields, item);
    return fields.Text();
  };
  EXPECT_EQ(traced(tool), trace::Value(http::Json(tool)));
  // Spelled out once to pin the exact form, including the doubled keys the answer carries:
  // catagory and category, description and introduce, name and resourceName.
  EXPECT_EQ(traced(tool),
            "map[catagory:dev category:dev collections:1 created_at:2024-02-01 08:00:00 description:a b image:[] "
            "introduce:a b loves:3 name:Tool 1 resourceId:1 resourceName:Tool 1 resourceType:tool tags:[editor] "
            "views:7]");
  EXPECT_EQ(traced(bare), trace::Value(http::Json(bare)));
  EXPECT_EQ(traced(project), trace::Value(http::Json(project)));
  EXPECT_EQ(traced(course), trace::Value(http::Json(course)));
}

}  // namespace
