/*
 * A fixture for the catalogue suites. Before each test it empties the catalogue, engagement and
 * user tables, and its Add helpers insert one tool, project or course with its child rows through
 * bound statements, returning the row's id. The seed structs carry defaults, so a test sets only
 * the fields it cares about. storedCollections goes into the row's collections column, while
 * liveCollections adds real collection rows, so the stored counter and the number of rows can
 * differ. Images are written with sort_order counting down, so the last listed image gets
 * sort_order 0.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/server_suite.h"

// The fixture of the catalogue suites (tools, projects, courses): rows seeded through bound
// statements, and every catalogue table emptied before each test.
namespace testing_support {

struct ToolSeed {
  std::string name;
  std::string category = "效率";
  std::string status = "approved";
  std::string created = "2024-01-01 10:00:00";
  // These are written straight into the views, loves and collections columns of the row.
  int views = 0, loves = 0, storedCollections = 0;
  std::vector<std::string> tags;
  std::vector<std::string> images;  // stored with descending sort_order: the last is the first picture
  std::vector<int64_t> contributors;
  // The number of collections rows that AddCollections inserts for this tool.
  int liveCollections = 0;
};

struct ProjectSeed {
  std::string name;
  std::string category = "web";
  std::string status = "approved";
  std::string created = "2024-01-01 10:00:00";
  std::string cover;
  int views = 0, loves = 0, storedCollections = 0;
  std::vector<std::string> techs;
  std::vector<std::string> images;  // stored with descending sort_order: the last is the first picture
  std::vector<int64_t> authors;
  int liveCollections = 0;
};

struct CourseSeed {
  std::string name;
  std::string semester = "2024春";
  int credit = 2;
  std::string status = "approved";
  std::string created = "2024-01-01 10:00:00";
  int views = 0, loves = 0, storedCollections = 0;
  std::vector<std::string> teachers;
  std::vector<std::string> categories;
  // Counts of generated resource rows, each numbered from 0 in its intro and URL.
  int webResources = 0, uploadResources = 0;
  int liveCollections = 0;
  int64_t id = 0;  // explicit id when not 0
};

// The `key` of every item of a list answer, in order; none for null.
inline std::vector<std::string> Names(const nlohmann::ordered_json& data, const char* key = "name") {
  std::vector<std::string> names;
  // A null answer gives an empty list; otherwise each item's key must hold a string, or get
  // throws.
  if (data.is_null()) return names;
  for (const auto& item : data) names.push_back(item[key].get<std::string>());
  return names;
}

// ServerSuite<Suite> is a dependent base, so the using below is what lets db_ be named without
// this->.
template <typename Suite>
class CatalogueSuite : public ServerSuite<Suite> {
 protected:
  using ServerSuite<Suite>::db_;

  void SetUp() override {
    TARNVEL_REQUIRE_DB(db_);
    // Child, collection, like, comment and user rows are cleared too, so rows left by an earlier
    // test cannot attach to ids reused in this one.
    db_->Exec(
        "DELETE FROM tools;\nDELETE FROM tool_tags;\nDELETE FROM tool_images;\nDELETE FROM tool_contributors;\n"
        "DELETE FROM projects;\nDELETE FROM project_tech_stack;\nDELETE FROM project_images;\n"
        "DELETE FROM project_authors;\n"
        "DELETE FROM courses;\nDELETE FROM course_teachers;\nDELETE FROM course_categories;\n"
        "DELETE FROM course_contributors;\nDELETE FROM course_resources_web;\nDELETE FROM course_resources_upload;\n"
        "DELETE FROM collections;\nDELETE FROM likes;\nDELETE FROM comments;\nDELETE FROM users;");
  }

  // `count` collections of the row by users 1000, 1001, ...
  static void AddCollections(std::string_view kind, int64_t id, int count) {
    for (int i = 0; i < count; ++i) {
      // Each collection comes from a different user; for example, count 3 gives users 1000, 1001
      // and 1002.
      db_->Exec("INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES (?, ?, ?, NOW())",
                1000 + i, kind, id);
    }
  }

  static int64_t AddTool(const ToolSeed& t) {
    const std::string link = "https://example.com/" + t.name;
    // The submitter is fixed at 1, and created_at and updated_at both take t.created.
    int64_t id = db_->Insert(
        "INSERT INTO tools (resource_type, resource_name, resource_link, description, description_detail, category, "
        "submitter_id, status, views, loves, collections, created_at, updated_at) "
        "VALUES ('tool', ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?)",
        t.name, link, "about " + t.name, "detail of " + t.name, t.category, t.status, t.views, t.loves,
        t.storedCollections, t.created, t.created);
    for (const auto& tag : t.tags) db_->Exec("INSERT INTO tool_tags (tool_id, tag) VALUES (?, ?)", id, tag);
    for (size_t i = 0; i < t.images.size(); ++i) {
      // For three images, indices 0, 1 and 2 get sort_order 2, 1 and 0.
      db_->Exec("INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES (?, ?, ?)", id, t.images[i],
                static_cast<int64_t>(t.images.size() - 1 - i));
    }
    for (int64_t user : t.contributors) {
      db_->Exec("INSERT INTO tool_contributors (tool_id, user_id) VALUES (?, ?)", id, user);
    }
    AddCollections("tool", id, t.liveCollections);
    return id;
  }

  static int64_t AddProject(const ProjectSeed& p) {
    // The cover is bound as given, so the ProjectSeed default stores an empty string.
    int64_t id = db_->Insert(
        "INSERT INTO projects (resource_type, name, description, detail, github_url, category, cover, status, views, "
        "loves, collections, created_at, updated_at) VALUES ('project', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        p.name, "about " + p.name, "detail of " + p.name, "https://github.com/x/" + p.name, p.category, p.cover,
        p.status, p.views, p.loves, p.storedCollections, p.created, p.created);
    for (const auto& tech : p.techs) {
      db_->Exec("INSERT INTO project_tech_stack (project_id, tech) VALUES (?, ?)", id, tech);
    }
    for (size_t i = 0; i < p.images.size(); ++i) {
      db_->Exec("INSERT INTO project_images (project_id, image_url, sort_order) VALUES (?, ?, ?)", id, p.images[i],
                static_cast<int64_t>(p.images.size() - 1 - i));
    }
    for (int64_t user : p.authors) {
      db_->Exec("INSERT INTO project_authors (project_id, user_id) VALUES (?, ?)", id, user);
    }
    AddCollections("project", id, p.liveCollections);
    return id;
  }

  static int64_t AddCourse(const CourseSeed& c) {
    // A NULL course_id lets AUTO_INCREMENT choose, as leaving the column out would.
    const db::Param explicitId = c.id ? db::Param(c.id) : db::Param(nullptr);
    // The cover path and description are derived from the name.
    int64_t id = db_->Insert(
        "INSERT INTO courses (course_id, resource_type, name, semester, credit, cover, description, views, loves, "
        "collections, created_at, updated_at, status) VALUES (?, 'course', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        explicitId, c.name, c.semester, c.credit, "/uploads/" + c.name + ".png", "about " + c.name, c.views, c.loves,
        c.storedCollections, c.created, c.created, c.status);
    // With an explicit id, the child rows below use the id the test chose rather than the value
    // Insert returned.
    if (c.id) id = c.id;
    for (const auto& t : c.teachers) {
      db_->Exec("INSERT INTO course_teachers (course_id, teacher_name) VALUES (?, ?)", id, t);
    }
    for (const auto& category : c.categories) {
      db_->Exec("INSERT INTO course_categories (course_id, category) VALUES (?, ?)", id, category);
    }
    for (int i = 0; i < c.webResources; ++i) {
      db_->Exec(
          "INSERT INTO course_resources_web (course_id, resource_intro, resource_url, created_at) "
          "VALUES (?, ?, ?, NOW())",
          id, "link " + std::to_string(i), "https://example.com/" + std::to_string(i));
    }
    for (int i = 0; i < c.uploadResources; ++i) {
      db_->Exec(
          "INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, created_at) "
          "VALUES (?, ?, ?, NOW())",
          id, "file " + std::to_string(i), "/uploads/files/" + std::to_string(i) + ".pdf");
    }
    // Collections are added last, once the course id is settled.
    AddCollections("course", id, c.liveCollections);
    return id;
  }
};

}  // namespace testing_support
