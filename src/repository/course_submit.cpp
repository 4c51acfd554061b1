/*
 * Course submissions write the course row and its child rows. Create runs one transaction: the
 * course insert must succeed and yield an id, then the teacher, category and contributor inserts
 * follow with their failures ignored. db::CommitSubmission finishes with the submission record,
 * and conflicts rerun the whole body. UploadResource writes a web link row, a file row or both as
 * separate statements, then the contributor row.
 */
#include "repository/course_repository.h"
#include "repository/submission_record.h"
#include "util/datetime.h"

namespace repository {

namespace {

// The resource type is bound as a parameter; both timestamps come from the database clock.
constexpr std::string_view kInsertCourse =
    "INSERT INTO courses (resource_type, name, semester, credit, cover, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, NOW(), NOW())";
constexpr std::string_view kInsertCourseTeacher = "INSERT INTO course_teachers (course_id, teacher_name) VALUES (?, ?)";
constexpr std::string_view kInsertCourseCategory = "INSERT INTO course_categories (course_id, category) VALUES (?, ?)";
// On an existing course and user pair the update is a no-op, so submitting or uploading again as
// the same contributor does not fail.
constexpr std::string_view kInsertCourseContributor =
    "INSERT INTO course_contributors (course_id, user_id) VALUES (?, ?) ON DUPLICATE KEY UPDATE course_id=course_id";
constexpr std::string_view kInsertWebResource =
    "INSERT INTO course_resources_web (course_id, resource_intro, resource_url, created_at) VALUES (?, ?, ?, NOW())";
constexpr std::string_view kInsertFileResource =
    "INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, created_at) "
    "VALUES (?, ?, ?, NOW())";

}  // namespace

Result<model::SubmissionAnswer> CourseRepository::Create(const Context& ctx, int64_t userID,
                                                         const model::CourseRecord& course) {
  // A conflict (a deadlock, or another node's write certified first) rolled the transaction back
  // whole: it runs again from the start.
  return db::RetryConflicts([&]() -> Result<model::SubmissionAnswer> {
    auto tx = db_->Begin(ctx);
    if (!tx) return Fail(tx.error().Wrap("failed to begin transaction: "));

    auto inserted =
        (*tx)->Exec(ctx, kInsertCourse, "course", course.name, course.semester, course.credit, course.cover);
    if (!inserted) return Fail(inserted.error().Wrap("failed to insert course: "));
    // An insert that reports id 0 is treated as failed, since every child row below needs the
    // course id.
    if (inserted->lastInsertId == 0) return Fail("failed to get course ID: no id was generated");
    auto courseID = static_cast<int64_t>(inserted->lastInsertId);

    // Teachers and categories the database refuses are left out; the course itself still counts.
    for (const auto& teacher : course.teachers) (void)(*tx)->Exec(ctx, kInsertCourseTeacher, courseID, teacher);
    // Each teacher and category gets its own row; duplicates in the lists are sent as given.
    for (const auto& category : course.categories) (void)(*tx)->Exec(ctx, kInsertCourseCategory, courseID, category);
    (void)(*tx)->Exec(ctx, kInsertCourseContributor, courseID, userID);

    // The commit is left to CommitSubmission, which also receives the user and the course name
    // under the key name.
    return db::CommitSubmission(*db_, ctx, std::move(*tx), userID,
                                {.id = courseID, .resourceType = "course", .key = "name", .value = course.name});
  });
}

// Single statements, no transaction: a link written before a failing file row stays.
Result<model::ResourceUploadAnswer> CourseRepository::UploadResource(const Context& ctx, int64_t userID,
                                                                     const std::string& courseID,
                                                                     const model::CourseResourceRecord& resource) {
  model::ResourceUploadAnswer answer;
  if (!resource.link.empty()) {
    auto inserted = db_->Exec(ctx, kInsertWebResource, courseID, resource.description, resource.link);
    if (!inserted) return Fail(inserted.error().Wrap("failed to upload web resource: "));
    answer.web = {static_cast<int64_t>(inserted->lastInsertId), resource.description, resource.link};
  }

  // The two checks are independent: a request with both link and file yields two rows sharing the
  // description, and one with neither writes only the contributor row.
  if (!resource.file.empty()) {
    auto inserted = db_->Exec(ctx, kInsertFileResource, courseID, resource.description, resource.file);
    if (!inserted) return Fail(inserted.error().Wrap("failed to upload file resource: "));
    answer.upload = {static_cast<int64_t>(inserted->lastInsertId), resource.description, resource.file};
  }

  (void)db_->Exec(ctx, kInsertCourseContributor, courseID, userID);
  // The submit time is this process's clock formatted here, not the created_at the database wrote.
  answer.submitTime = FormatSpace(Now());
  return answer;
}

}  // namespace repository
