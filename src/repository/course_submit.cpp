#include "repository/course_repository.h"
#include "repository/submission_record.h"

namespace repository {

namespace {

constexpr std::string_view kInsertCourse =
    "INSERT INTO courses (resource_type, name, semester, credit, cover, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, NOW(), NOW())";
constexpr std::string_view kInsertCourseTeacher = "INSERT INTO course_teachers (course_id, teacher_name) VALUES (?, ?)";
constexpr std::string_view kInsertCourseCategory = "INSERT INTO course_categories (course_id, category) VALUES (?, ?)";
constexpr std::string_view kInsertCourseContributor =
    "INSERT INTO course_contributors (course_id, user_id) VALUES (?, ?) ON DUPLICATE KEY UPDATE course_id=course_id";
constexpr std::string_view kInsertWebResource =
    "INSERT INTO course_resources_web (course_id, resource_intro, resource_url, created_at) VALUES (?, ?, ?, NOW())";
constexpr std::string_view kInsertFileResource =
    "INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, created_at) "
    "VALUES (?, ?, ?, NOW())";

}  // namespace

Result<model::SubmissionAnswer> CourseRepository::Create(const Context& ctx, int64_t userID,
                                                         const http::Json& data) {
  // A conflict (a deadlock, or another node's write certified first) rolled the transaction back
  // whole: it runs again from the start.
  return db::RetryConflicts([&]() -> Result<model::SubmissionAnswer> {
    auto tx = db_->Begin(ctx);
    if (!tx) return Fail(tx.error().Wrap("failed to begin transaction: "));

    std::string name = db::getString(data, "name");
    auto inserted = (*tx)->Exec(ctx, kInsertCourse, "course", name, db::getString(data, "semester"),
                                db::getInt(data, "credit"), db::getString(data, "cover"));
    if (!inserted) return Fail(inserted.error().Wrap("failed to insert course: "));
    if (inserted->lastInsertId == 0) return Fail("failed to get course ID: no id was generated");
    auto courseID = static_cast<int64_t>(inserted->lastInsertId);

    // Teachers and categories the database refuses are left out; the course itself still counts.
    if (auto teachers = db::getStringList(data, "teacher")) {
      for (const auto& teacher : *teachers) (void)(*tx)->Exec(ctx, kInsertCourseTeacher, courseID, teacher);
    }
    if (auto categories = db::getStringList(data, "category")) {
      for (const auto& category : *categories) (void)(*tx)->Exec(ctx, kInsertCourseCategory, courseID, category);
    }
    (void)(*tx)->Exec(ctx, kInsertCourseContributor, courseID, userID);

    return db::CommitSubmission(*db_, ctx, std::move(*tx), userID,
                                {.id = courseID, .resourceType = "course", .key = "name", .value = name});
  });
}

// Single statements, no transaction: a link written before a failing file row stays.
Result<http::Json> CourseRepository::UploadResource(const Context& ctx, int64_t userID, const std::string& courseID,
                                                    const http::Json& data) {
  std::string description = db::getString(data, "description");
  std::string link = db::getString(data, "resource");
  std::string file = db::getString(data, "file");

  http::Json web = nullptr;
  int64_t webID = 0;
  if (!link.empty()) {
    auto inserted = db_->Exec(ctx, kInsertWebResource, courseID, description, link);
    if (!inserted) return Fail(inserted.error().Wrap("failed to upload web resource: "));
    webID = static_cast<int64_t>(inserted->lastInsertId);
    web = http::Json::object();
    web["resource_id"] = webID;
    web["resource_intro"] = description;
    web["resource_url"] = link;
  }

  http::Json upload = nullptr;
  int64_t uploadID = 0;
  if (!file.empty()) {
    auto inserted = db_->Exec(ctx, kInsertFileResource, courseID, description, file);
    if (!inserted) return Fail(inserted.error().Wrap("failed to upload file resource: "));
    uploadID = static_cast<int64_t>(inserted->lastInsertId);
    upload = http::Json::object();
    upload["resource_id"] = uploadID;
    upload["resource_intro"] = description;
    upload["resource_upload"] = file;
  }

  (void)db_->Exec(ctx, kInsertCourseContributor, courseID, userID);

  http::Json result;
  result["resourceId"] = !link.empty() ? webID : uploadID;
  result["resourceType"] = "teach";
  result["resource1"] = web;
  result["resource2"] = upload;
  result["auditStatus"] = "pending";
  result["auditTime"] = nullptr;
  result["rejectReason"] = nullptr;
  result["submitTime"] = FormatSpace(Now());
  return result;
}

}  // namespace repository
