/*
 * Serializes the dashboard records to the JSON clients read, through to_json overloads in the
 * records' namespace. Collected tools, projects and courses are written generically: Describe
 * calls JsonFields with key and value pairs, and each pair becomes an object member. Submissions,
 * course submissions and status changes are written key by key, with timestamps through
 * FormatSpace. Both list views share View, which puts three groups under fixed keys beside
 * "message": "success".
 */
#include "handler/dashboard_json.h"

#include <string>
#include <string_view>
#include <vector>

#include "util/datetime.h"

namespace model {

namespace {

// Describe's keys and values as members of a JSON object.
struct JsonFields {
  // A reference, so each call writes straight into the caller's object.
  http::Json& out;

  // Text, 64-bit integers and string lists are the value types accepted, and a repeated key keeps
  // its last value.
  void operator()(std::string_view key, std::string_view text) { out[std::string(key)] = std::string(text); }
  void operator()(std::string_view key, int64_t number) { out[std::string(key)] = number; }
  void operator()(std::string_view key, const std::vector<std::string>& texts) { out[std::string(key)] = texts; }
};

template <typename Item>
void Described(http::Json& out, const Item& item) {
  // Reset to an empty object first, so a reused out keeps no earlier members.
  out = http::Json::object();
  JsonFields fields{out};
  Describe(fields, item);
}

// An empty group is null, not [].
template <typename Item>
http::Json Group(const std::vector<Item>& items) {
  if (items.empty()) return nullptr;
  return http::Json(items);
}

// "teaches" holds the courses and "resources" the projects: the names the first clients used.
void View(http::Json& out, http::Json tools, http::Json courses, http::Json projects) {
  out = http::Json::object();
  out["message"] = "success";
  out["tools"] = std::move(tools);
  out["teaches"] = std::move(courses);
  out["resources"] = std::move(projects);
}

}  // namespace

void to_json(http::Json& out, const CollectedTool& tool) { Described(out, tool); }
void to_json(http::Json& out, const CollectedProject& project) { Described(out, project); }
void to_json(http::Json& out, const CollectedCourse& course) { Described(out, course); }

void to_json(http::Json& out, const Submission& submission) {
  out = http::Json::object();
  out["resourceId"] = submission.id;
  out["resourceType"] = std::string(submission.kind);
  // The name stands in for the introduction, which the list does not read.
  out["resourceName"] = submission.name;
  // introduce and resourceName both hold the name, and status and auditStatus both hold the
  // status.
  out["introduce"] = submission.name;
  out["catagory"] = submission.category;  // misspelt on purpose: the clients read this key
  out["status"] = submission.status;
  out["auditStatus"] = submission.status;
  out["submitTime"] = FormatSpace(submission.submittedAt);
  // auditTime is null until auditedAt is set.
  out["auditTime"] = submission.auditedAt ? http::Json(FormatSpace(*submission.auditedAt)) : http::Json(nullptr);
  out["rejectReason"] = submission.rejectReason;
  // image and images carry the same single value and are left out entirely when there is none.
  if (submission.image) {
    out["image"] = *submission.image;
    out["images"] = *submission.image;
  }
}

// A course submission reports "pending" for both status keys whatever it holds, and carries a
// semester instead of a category.
void to_json(http::Json& out, const CourseSubmission& course) {
  out = http::Json::object();
  out["resourceId"] = course.id;
  out["resourceType"] = "course";
  out["resourceName"] = course.name;
  out["introduce"] = course.name;
  out["semester"] = course.semester;
  out["submitTime"] = FormatSpace(course.submittedAt);
  out["status"] = "pending";
  out["auditStatus"] = "pending";
}

void to_json(http::Json& out, const CollectionsView& view) {
  View(out, Group(view.tools), Group(view.courses), Group(view.projects));
}

void to_json(http::Json& out, const SubmissionsView& view) {
  // Courses are optional here. An absent list gives [], while a present but empty list gives null
  // through Group, unlike CollectionsView where empty courses are null.
  View(out, Group(view.tools), view.courses ? Group(*view.courses) : http::Json::array(), Group(view.projects));
}

void to_json(http::Json& out, const StatusChange& change) {
  http::Json manipulate = http::Json::object();
  manipulate["resourceId"] = change.resourceId;
  manipulate["resourceType"] = change.resourceType;
  // The status pair is nested under "manipulate", and operator is the literal "user".
  manipulate["newstatus"] = change.newStatus;
  manipulate["oldestatus"] = change.oldStatus;  // misspelt on purpose: the clients read this key
  manipulate["operateTime"] = FormatSpace(change.operateTime);
  manipulate["operator"] = "user";
  out = http::Json::object();
  out["message"] = "success";
  out["manipulate"] = std::move(manipulate);
}

}  // namespace model
