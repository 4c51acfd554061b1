/*
 * Checks the loose JSON readers: getString gives "" for anything but a string, and getInt gives a
 * value only for an integer that fits, returning 0 for fractions, strings, null, missing keys,
 * arrays and 2^64−1.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "repository/submission_record.h"

namespace {

TEST(SubmissionRecordTest, LooseReaders) {
  auto data = nlohmann::ordered_json::parse(
      R"({"name":"Algebra","credit":4,"big":18446744073709551615,"neg":-3,"half":2.5,"text":"7","none":null})");
  EXPECT_EQ(db::getString(data, "name"), "Algebra");
  EXPECT_EQ(db::getString(data, "credit"), "");
  EXPECT_EQ(db::getString(data, "missing"), "");
  EXPECT_EQ(db::getInt(data, "credit"), 4);
  EXPECT_EQ(db::getInt(data, "neg"), -3);
  EXPECT_EQ(db::getInt(data, "half"), 0);
  EXPECT_EQ(db::getInt(data, "text"), 0);
  EXPECT_EQ(db::getInt(data, "none"), 0);
  EXPECT_EQ(db::getInt(data, "big"), 0);
  EXPECT_EQ(db::getInt(nlohmann::ordered_json::array(), "credit"), 0);
}

}  // namespace
