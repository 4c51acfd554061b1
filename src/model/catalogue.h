#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A new tool, project or course as its submission answers it: pending, unaudited, submitted now.
struct SubmissionAnswer {
  int64_t id = 0;
  std::string_view resourceType;
  std::string_view key;  // the entry's own key: "resource" (its address) or "name"
  std::string value;
  std::string submitTime;  // "YYYY-MM-DD HH:MM:SS"
  std::string submitor;    // "" when the submitter's name could not be read
};

}  // namespace model
