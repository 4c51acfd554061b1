#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/datetime.h"

// The catalogue's records as the repositories read them and the services answer them. The
// handlers write them as JSON (handler/catalogue_json.h).
namespace model {

// A list of child values (tags, pictures, contributors) that clients tell apart as null (no row
// at all) and [] (a list that is there but empty).
using TextList = std::optional<std::vector<std::string>>;

struct ToolListItem {
  int64_t id = 0;
  std::string resourceType;
  std::string name;
  std::string description;
  std::string category;
  TextList image;
  TextList tags;
  TextList contributors;
  int64_t views = 0;
  int64_t collections = 0;
  int64_t loves = 0;
  std::string createdat;  // "YYYY-MM-DD"
};

// A page of tools, newest first or in the order asked for; an empty page is answered as null.
struct ToolPage {
  std::vector<ToolListItem> items;
};

struct ToolDetail {
  int64_t id = 0;
  std::string resourceType;
  std::string name;
  std::string link;
  std::string description;
  std::string descriptionDetail;
  std::string category;
  TextList image;
  TextList tags;
  std::string type;  // "external" unless the row says otherwise
  int64_t views = 0;
  int64_t collections = 0;
  int64_t loves = 0;
  bool isLiked = false;      // the caller's own like
  bool isCollected = false;  // the caller's own collection
  int64_t commentCount = 0;
  std::string createdDate;  // "YYYY-MM-DD"
};

// What a tool submission or update stores: the request's fields with the pictures as kept.
struct ToolRecord {
  std::string name;
  std::string link;
  std::string description;
  std::string descriptionDetail;
  std::string category;
  std::vector<std::string> tags;
  std::vector<std::string> images;
  std::string toolType;  // "" stores "external"
};

struct ProjectListItem {
  int64_t id = 0;
  std::string resourceType;
  std::string name;
  std::string description;
  std::string category;
  TextList techStack;
  TextList authors;  // user names
  std::string cover;
  std::string createdat;  // "YYYY-MM-DD"
  int64_t collections = 0;
  int64_t views = 0;
};

// A page of projects at an offset; an empty page is answered as null.
struct ProjectPage {
  std::vector<ProjectListItem> items;
};

struct ProjectContributor {
  int64_t id = 0;
  std::string name;  // the nickname, or the user name without one
  std::string avatar;
};

struct ProjectDetail {
  int64_t id = 0;
  std::string resourceType;
  std::string name;
  std::string description;
  std::string detail;
  std::string github;
  TextList techStack;
  std::string category;
  std::string cover;
  std::string coverImage;  // the cover, or the first picture without one
  TextList images;
  int64_t views = 0;
  int64_t collections = 0;
  // The authors twice: by user name, and as contributor cards; both null when none was read.
  TextList authorNames;
  std::optional<std::vector<ProjectContributor>> contributors;
  int64_t commentCount = 0;
  std::string createdAt;  // "YYYY-MM-DD"
};

// What a project upload or update stores.
struct ProjectRecord {
  std::string name;
  std::string description;
  std::string detail;
  std::string github;
  std::vector<std::string> techStack;
  std::string category;
  std::vector<std::string> images;
};

struct CourseListItem {
  int64_t id = 0;
  std::string resourceType;
  std::string name;
  std::string semester;
  int64_t credit = 0;
  std::string cover;
  int64_t views = 0;
  int64_t loves = 0;
  int64_t collections = 0;
  std::string type;     // the first category, or ""
  std::string teacher;  // the first teacher, or ""
  int64_t resources = 0;  // web and uploaded resources together
};

// A page of courses; an empty page is answered as null.
struct CoursePage {
  std::vector<CourseListItem> items;
};

struct CourseSearchItem {
  int64_t id = 0;
  std::string resourceType;
  std::string name;
  TextList teacher;
  TextList category;
  std::string semester;
  int64_t credit = 0;
  std::string cover;
  int64_t views = 0;
  int64_t loves = 0;
  int64_t collections = 0;
};

struct CourseSearchPage {
  std::vector<CourseSearchItem> items;
};

// A web link or an uploaded file of a course.
struct CourseResource {
  int64_t id = 0;
  std::string intro;
  std::string location;  // the link, or the stored file's address
};

// Either list is null when the course has none.
struct CourseResources {
  std::optional<std::vector<CourseResource>> web;
  std::optional<std::vector<CourseResource>> uploads;
};

struct CourseDetail {
  int64_t id = 0;
  std::string resourceType;
  std::string name;
  std::string description;
  TextList category;
  TextList teacher;
  std::string semester;
  int64_t credit = 0;
  std::string cover;
  CourseResources resources;  // both null when they could not be read
  TextList contributors;
  int64_t collections = 0;
  int64_t views = 0;
  int64_t loves = 0;
  bool isLiked = false;      // the caller's own like
  bool isCollected = false;  // the caller's own collection
  int64_t commentTotal = 0;
  std::string createdAt;  // "YYYY-MM-DD"
};

// What a course submission stores.
struct CourseRecord {
  std::string name;
  std::string semester;
  int64_t credit = 0;
  std::vector<std::string> teachers;
  std::vector<std::string> categories;
  std::string cover;
};

// What a resource upload stores: a link, a stored file's address, or both, under one description.
struct CourseResourceRecord {
  std::string file;
  std::string link;
  std::string description;
};

// The rows a resource upload wrote: a link, a file, or both (the answer's id is the link's).
struct ResourceUploadAnswer {
  std::optional<CourseResource> web;
  std::optional<CourseResource> upload;
  std::string submitTime;  // "YYYY-MM-DD HH:MM:SS"
};

// A new tool, project or course as its submission answers it: pending, unaudited, submitted now.
struct SubmissionAnswer {
  int64_t id = 0;
  std::string_view resourceType;
  std::string_view key;  // the entry's own key: "resource" (its address) or "name"
  std::string value;
  std::string submitTime;  // "YYYY-MM-DD HH:MM:SS"
  std::string submitor;    // "" when the submitter's name could not be read
};

// Items of the administrators' review queue, one shape per kind.
struct PendingTool {
  int64_t id = 0;
  std::string name, link, description, category, uploader, avatar, username;
  DateTime createdAt;
  TextList tags;  // null when the tool has none
};
struct PendingCourse {
  int64_t id = 0;
  std::string name, uploader;
  DateTime createdAt;
  std::string category;  // the first of its categories; "" when it has none
};
struct PendingProject {
  int64_t id = 0;
  std::string name, description, category, githubUrl, status, rejectReason, uploader;
  DateTime createdAt;
  std::optional<DateTime> auditTime;
  TextList technologies;  // null when the project names none
};
using PendingItem = std::variant<PendingTool, PendingCourse, PendingProject>;

}  // namespace model
