/*
 * Lists what a user has put into the site: submitted tools, authored projects and courses the user
 * contributed to, each newest first. Tools and projects share one row reader, Submissions, which
 * skips rows it cannot read and turns a missing status into "pending"; courses have their own
 * shorter row. Submitted tools then get their first picture from a second query over all their
 * ids. A failure of that query only leaves the pictures empty.
 */
#include "repository/user_repository.h"

#include "db/id_batch.h"
#include "model/dashboard.h"

namespace repository {

namespace {

// The column positions must match what Submissions reads: 0 id, 1 name, 2 category, 3 status, 4
// created, 5 audit time, 6 reject reason.
constexpr std::string_view kSelectSubmittedTools =
    "SELECT t.resource_id, t.resource_name, t.category, t.status, t.created_at, t.audit_time, t.reject_reason "
    "FROM tools t WHERE t.submitter_id = ? ORDER BY t.created_at DESC";
// EXISTS rather than a join, so a project listing the same user more than once as author still
// appears only once.
constexpr std::string_view kSelectAuthoredProjects =
    "SELECT p.project_id, p.name, p.category, p.status, p.created_at, p.audit_time, p.reject_reason "
    "FROM projects p WHERE EXISTS (SELECT 1 FROM project_authors pa "
    "WHERE pa.project_id = p.project_id AND pa.user_id = ?) ORDER BY p.created_at DESC";
constexpr std::string_view kSelectContributedCourses =
    "SELECT c.course_id, c.name, c.semester, c.created_at FROM courses c "
    "WHERE EXISTS (SELECT 1 FROM course_contributors cc WHERE cc.course_id = c.course_id AND cc.user_id = ?) "
    "ORDER BY c.created_at DESC";
// Row 1 per tool by sort_order, so each tool contributes at most one picture URL.
constexpr std::string_view kSelectFirstImagesOfSubmittedTools =
    "SELECT tool_id, image_url FROM (SELECT tool_id, image_url, "
    "ROW_NUMBER() OVER (PARTITION BY tool_id ORDER BY sort_order) AS pos "
    "FROM tool_images WHERE tool_id IN ({ids})) first_images WHERE pos = 1";

// Tools and projects share the row shape: id, name, category, status, created, audited, reason.
// A row that cannot be read is left out.
Result<std::vector<model::Submission>> Submissions(Database& db, const Context& ctx, std::string_view sql,
                                                   std::string_view kind, int64_t userId) {
  auto rows = db.Query(ctx, sql, userId);
  if (!rows) return Fail(rows.error());
  std::vector<model::Submission> items;
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    auto createdAt = row.Time(4);
    // A row lacking its id or its creation time is dropped without a trace, so the list can be
    // shorter than the rows read.
    if (!id || !createdAt) continue;
    // A NULL status becomes "pending", while a NULL audit time stays empty through TimeOrNull.
    items.push_back({.id = *id,
                     .kind = kind,
                     .name = row.TextOr(1),
                     .category = row.TextOr(2),
                     .status = row.IsNull(3) ? std::string("pending") : row.TextOr(3),
                     .submittedAt = *createdAt,
                     .auditedAt = row.TimeOrNull(5),
                     .rejectReason = row.TextOr(6)});
  }
  return items;
}

}  // namespace

Result<std::vector<model::Submission>> UserRepository::GetSubmittedTools(const Context& ctx, int64_t userId) {
  auto items = Submissions(*db_, ctx, kSelectSubmittedTools, "tool", userId);
  // A failed list read is returned as it is, before any picture query.
  if (!items) return items;
  std::vector<int64_t> ids;
  for (const auto& item : *items) ids.push_back(item.id);
  // Runs with whatever ids came back, possibly none.
  auto imageRows = db::batch::QueryByIds(*db_, ctx, kSelectFirstImagesOfSubmittedTools, ids);
  db::batch::TextsById images = imageRows ? db::batch::FirstTexts(*imageRows) : db::batch::TextsById{};
  for (auto& item : *items) {
    auto found = images.find(item.id);
    // A tool without a picture gets an empty list, so every item's image is set.
    item.image = found == images.end() ? std::vector<std::string>{} : found->second;
  }
  return items;
}

Result<std::vector<model::Submission>> UserRepository::GetAuthoredProjects(const Context& ctx, int64_t userId) {
  return Submissions(*db_, ctx, kSelectAuthoredProjects, "project", userId);
}

Result<std::vector<model::CourseSubmission>> UserRepository::GetContributedCourses(const Context& ctx,
                                                                                  int64_t userId) {
  // Only id, name, semester and creation time are read; courses carry no status, audit time or
  // reason here.
  auto rows = db_->Query(ctx, kSelectContributedCourses, userId);
  if (!rows) return Fail(rows.error());
  std::vector<model::CourseSubmission> items;
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    auto createdAt = row.Time(3);
    if (!id || !createdAt) continue;
    items.push_back({.id = *id, .name = row.TextOr(1), .semester = row.TextOr(2), .submittedAt = *createdAt});
  }
  return items;
}

}  // namespace repository
