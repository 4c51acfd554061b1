#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/datetime.h"

// The records of a user's dashboard: what the user collected, what the user submitted, and a
// status the owner set. A collected item names its keys once, in Describe, for both places that
// show it: the answer and the repository's trace line of the item.
namespace model {

// Items that repeat a value under a second (or third) key do so because older clients read the
// other name; every key is part of the answer.
struct CollectedTool {
  int64_t id = 0;
  std::string name;
  std::string description;
  std::string category;
  std::vector<std::string> tags;   // the first tag only
  std::vector<std::string> image;  // the first picture only: pictures may be large data URLs
  int64_t views = 0;
  int64_t collections = 0;
  int64_t loves = 0;
  DateTime collectedAt;
};

struct CollectedProject {
  int64_t id = 0;
  std::string name;
  std::string description;
  std::string category;
  std::vector<std::string> techStack;  // the first entry only
  std::string cover;
  int64_t views = 0;
  int64_t loves = 0;
  int64_t collections = 0;
  DateTime collectedAt;
};

struct CollectedCourse {
  int64_t id = 0;
  std::string name;
  std::string description;
  std::string semester;
  std::string cover;
  std::vector<std::string> teachers;  // the first teacher only
  int64_t views = 0;
  int64_t loves = 0;
  int64_t collections = 0;
  DateTime collectedAt;
};

// A submitted tool or project with its review state.
struct Submission {
  int64_t id = 0;
  std::string_view kind;  // "tool" or "project"
  std::string name;
  std::string category;
  std::string status;
  DateTime submittedAt;
  std::optional<DateTime> auditedAt;
  std::string rejectReason;
  // Tools only: the first picture, or none.
  std::optional<std::vector<std::string>> image;
};

// A course the user contributed to; courses are not reviewed, so each is shown as pending.
struct CourseSubmission {
  int64_t id = 0;
  std::string name;
  std::string semester;
  DateTime submittedAt;
};

// The collections view. An empty group is shown as null.
struct CollectionsView {
  std::vector<CollectedTool> tools;
  std::vector<CollectedProject> projects;
  std::vector<CollectedCourse> courses;
};

// The submissions view, and the status view, which has no course group.
struct SubmissionsView {
  std::vector<Submission> tools;
  std::vector<Submission> projects;
  // None in the status view, whose course group is always shown as [] (an empty group otherwise
  // is null).
  std::optional<std::vector<CourseSubmission>> courses;
};

// A status the owner set on a tool or project.
struct StatusChange {
  std::string resourceId;
  std::string resourceType;
  std::string newStatus;
  std::string oldStatus;
  DateTime operateTime;
};

// Hands each key and value to `out`: out(key, text), out(key, number) or out(key, texts).
template <typename Out>
void Describe(Out& out, const CollectedTool& t) {
  out("resourceId", t.id);
  out("resourceType", std::string_view("tool"));
  out("resourceName", t.name);
  out("name", t.name);
  out("introduce", t.description);
  out("description", t.description);
  out("catagory", t.category);  // misspelt on purpose: the clients read this key
  out("category", t.category);
  out("tags", t.tags);
  out("image", t.image);
  out("views", t.views);
  out("collections", t.collections);
  out("loves", t.loves);
  out("created_at", FormatSpace(t.collectedAt));
}

template <typename Out>
void Describe(Out& out, const CollectedProject& p) {
  out("resourceId", p.id);
  out("resourceType", std::string_view("project"));
  out("resourceName", p.name);
  out("name", p.name);
  out("projectName", p.name);
  out("introduce", p.description);
  out("description", p.description);
  out("catagory", p.category);  // misspelt on purpose: the clients read this key
  out("category", p.category);
  out("techStack", p.techStack);
  out("technologies", p.techStack);
  out("coverImage", p.cover);
  out("cover", p.cover);
  out("image", p.cover.empty() ? std::vector<std::string>{} : std::vector<std::string>{p.cover});
  out("views", p.views);
  out("loves", p.loves);
  out("collections", p.collections);
  out("created_at", FormatSpace(p.collectedAt));
}

template <typename Out>
void Describe(Out& out, const CollectedCourse& c) {
  out("resourceId", c.id);
  out("resourceType", std::string_view("course"));
  out("resourceName", c.name);
  out("name", c.name);
  out("courseName", c.name);
  out("introduce", c.description);
  out("description", c.description);
  out("semester", c.semester);
  out("cover", c.cover);
  out("teacher", c.teachers);
  out("views", c.views);
  out("loves", c.loves);
  out("collections", c.collections);
  out("created_at", FormatSpace(c.collectedAt));
}

}  // namespace model
