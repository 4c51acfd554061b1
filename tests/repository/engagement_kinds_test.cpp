#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "repository/engagement.h"

namespace {

using repository::engagement::Kind;

struct Case {
  const Kind& kind;
  std::string_view table;
  std::string_view idColumn;
};

const Case kCases[] = {
    {repository::engagement::kTool, "tools", "resource_id"},
    {repository::engagement::kProject, "projects", "project_id"},
    {repository::engagement::kCourse, "courses", "course_id"},
};

// The descriptors are written out by hand per kind; a statement copied from another kind would
// move that kind's counter. Every counter statement names its own table and key, takes the id as
// its one parameter, and names no other kind's table.
TEST(EngagementKinds, CounterStatementsStayOnTheirOwnTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind.literal);
    const auto& sql = c.kind.counters;
    const std::string_view statements[] = {sql.addLove,       sql.dropLove,       sql.readLoves,
                                           sql.addCollection, sql.dropCollection, sql.readCollections,
                                           sql.addView,       sql.readViews};
    for (std::string_view statement : statements) {
      SCOPED_TRACE(statement);
      const std::string own = std::string(" ") + std::string(c.table) + " ";
      EXPECT_NE(statement.find(own), std::string_view::npos);
      EXPECT_TRUE(statement.ends_with(std::string("WHERE ") + std::string(c.idColumn) + " = ?"));
      EXPECT_EQ(std::count(statement.begin(), statement.end(), '?'), 1);
      for (const Case& other : kCases) {
        if (&other == &c) continue;
        EXPECT_EQ(statement.find(std::string(" ") + std::string(other.table) + " "), std::string_view::npos);
      }
    }
    // Each counter moves the column it is named for.
    EXPECT_NE(sql.addLove.find("loves = loves + 1"), std::string_view::npos);
    EXPECT_NE(sql.dropLove.find("loves = GREATEST(loves - 1, 0)"), std::string_view::npos);
    EXPECT_TRUE(sql.readLoves.starts_with("SELECT loves "));
    EXPECT_NE(sql.addCollection.find("collections = collections + 1"), std::string_view::npos);
    EXPECT_NE(sql.dropCollection.find("collections = GREATEST(collections - 1, 0)"), std::string_view::npos);
    EXPECT_TRUE(sql.readCollections.starts_with("SELECT collections "));
    EXPECT_NE(sql.addView.find("views = views + 1"), std::string_view::npos);
    EXPECT_TRUE(sql.readViews.starts_with("SELECT views "));
  }
}

}  // namespace
