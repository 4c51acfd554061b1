#include "db/id_batch.h"
#include "repository/course_repository.h"

namespace repository {

namespace {

// One row per contributor that has a users row, or a single row without names when none has;
// only courses with contributors are queued. Ties are broken so that paging is stable.
constexpr std::string_view kSelectPendingCourses =
    "SELECT c.course_id, c.name, c.created_at, u.username FROM courses c "
    "LEFT JOIN (course_contributors cc JOIN users u ON u.id = cc.user_id) ON cc.course_id = c.course_id "
    "WHERE EXISTS (SELECT 1 FROM course_contributors x WHERE x.course_id = c.course_id) "
    "ORDER BY c.created_at DESC, c.course_id DESC, u.id LIMIT ? OFFSET ?";

constexpr std::string_view kSelectCategoriesOfCourses =
    "SELECT course_id, category FROM course_categories WHERE course_id IN ({ids})";

constexpr std::string_view kUpdateCourseStatus =
    "UPDATE courses SET status = ?, audit_time = NOW() WHERE course_id = ?";
constexpr std::string_view kUpdateCourseStatusAndReason =
    "UPDATE courses SET status = ?, audit_time = NOW(), reject_reason = ? WHERE course_id = ?";

// The log is the course's status history; rows of the same second are told apart by insertion.
constexpr std::string_view kSelectLatestCourseStatus =
    "SELECT new_status FROM resource_status_logs WHERE resource_type = 'course' AND resource_id = ? "
    "ORDER BY operate_time DESC, id DESC LIMIT 1";

constexpr std::string_view kInsertCourseReviewLog =
    "INSERT INTO resource_status_logs "
    "(resource_type, resource_id, old_status, new_status, operator_id, operate_time, reject_reason) "
    "VALUES ('course', ?, ?, ?, 0, NOW(), ?)";

bool ColumnExists(Database& db, const Context& ctx, std::string_view column) {
  auto exists = db.HasColumn(ctx, "courses", column);
  return exists && *exists;  // a failed probe counts as missing
}

}  // namespace

Result<std::vector<model::PendingCourse>> CourseRepository::GetPending(const Context& ctx, int64_t offset, int64_t limit) {
  auto rows = db_->Query(ctx, kSelectPendingCourses, limit, offset);
  if (!rows) return Fail(rows.error().Wrap("failed to query pending courses: "));

  std::vector<model::PendingCourse> page;
  std::vector<int64_t> ids;
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    auto createdAt = row.Time(2);
    if (!id || !createdAt) continue;  // an unreadable row is left out, the page goes on
    page.push_back({*id, row.TextOr(1), row.TextOr(3), *createdAt, std::string()});
    ids.push_back(*id);
  }

  auto categoryRows = db::batch::QueryByIds(*db_, ctx, kSelectCategoriesOfCourses, ids);
  db::batch::TextsById firstCategory = categoryRows ? db::batch::FirstTexts(*categoryRows) : db::batch::TextsById{};

  // A course comes once per contributor, so each of its rows takes a copy of the category.
  for (auto& course : page) {
    auto found = firstCategory.find(course.id);
    if (found != firstCategory.end() && !found->second.empty()) course.category = found->second.front();
  }
  return page;
}

Status CourseRepository::UpdateCourseStatus(const Context& ctx, std::string_view id, std::string_view status,
                                            std::string_view reason) {
  // Databases without courses.status keep a course's history in the log alone.
  if (ColumnExists(*db_, ctx, "status")) {
    bool withReason = !reason.empty() && ColumnExists(*db_, ctx, "reject_reason");
    auto done = withReason ? db_->Exec(ctx, kUpdateCourseStatusAndReason, status, reason, id)
                           : db_->Exec(ctx, kUpdateCourseStatus, status, id);
    if (!done) return Fail(done.error().Wrap("failed to update course status: "));
  }

  std::string oldStatus = "pending";
  if (auto latest = db_->QueryRow(ctx, kSelectLatestCourseStatus, id)) {
    if (auto text = latest->Text(0)) oldStatus = std::move(*text);
  }

  auto logged = db_->Exec(ctx, kInsertCourseReviewLog, id, oldStatus, status, reason);
  if (!logged) return Fail(logged.error().Wrap("failed to log status change: "));
  return {};
}

}  // namespace repository
