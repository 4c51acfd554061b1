#include "db/id_batch.h"
#include "repository/user_repository.h"

namespace repository {

namespace {

constexpr std::string_view kSelectSubmittedTools =
    "SELECT t.resource_id, t.resource_name, t.category, t.status, t.created_at, t.audit_time, t.reject_reason "
    "FROM tools t WHERE t.submitter_id = ? ORDER BY t.created_at DESC";
constexpr std::string_view kSelectAuthoredProjects =
    "SELECT p.project_id, p.name, p.category, p.status, p.created_at, p.audit_time, p.reject_reason "
    "FROM projects p WHERE EXISTS (SELECT 1 FROM project_authors pa "
    "WHERE pa.project_id = p.project_id AND pa.user_id = ?) ORDER BY p.created_at DESC";
constexpr std::string_view kSelectContributedCourses =
    "SELECT c.course_id, c.name, c.semester, c.created_at FROM courses c "
    "WHERE EXISTS (SELECT 1 FROM course_contributors cc WHERE cc.course_id = c.course_id AND cc.user_id = ?) "
    "ORDER BY c.created_at DESC";
constexpr std::string_view kSelectFirstImagesOfSubmittedTools =
    "SELECT tool_id, image_url FROM (SELECT tool_id, image_url, "
    "ROW_NUMBER() OVER (PARTITION BY tool_id ORDER BY sort_order) AS pos "
    "FROM tool_images WHERE tool_id IN ({ids})) first_images WHERE pos = 1";

// Tools and projects share the item shape: id, name, category, status, created, audited, reason.
http::Json SubmissionItem(const db::Row& row, std::string_view kind, int64_t id, const DateTime& createdAt) {
  auto auditTime = row.TimeOrNull(5);
  http::Json item = http::Json::object();
  item["resourceId"] = id;
  item["resourceType"] = std::string(kind);
  item["resourceName"] = row.TextOr(1);
  item["introduce"] = row.TextOr(1);
  item["catagory"] = row.TextOr(2);
  std::string status = row.IsNull(3) ? std::string("pending") : row.TextOr(3);
  item["status"] = status;
  item["auditStatus"] = status;
  item["submitTime"] = FormatSpace(createdAt);
  item["auditTime"] = auditTime ? http::Json(FormatSpace(*auditTime)) : http::Json(nullptr);
  item["rejectReason"] = row.TextOr(6);
  return item;
}

Result<std::vector<http::Json>> Submissions(Database& db, const Context& ctx, std::string_view sql,
                                            std::string_view kind, int64_t userId, std::vector<int64_t>* ids) {
  auto rows = db.Query(ctx, sql, userId);
  if (!rows) return Fail(rows.error());
  std::vector<http::Json> items;
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    auto createdAt = row.Time(4);
    if (!id || !createdAt) continue;  // an unreadable row is left out
    items.push_back(SubmissionItem(row, kind, *id, *createdAt));
    if (ids != nullptr) ids->push_back(*id);
  }
  return items;
}

Result<std::vector<http::Json>> SubmittedTools(Database& db, const Context& ctx, int64_t userId) {
  std::vector<int64_t> ids;
  auto items = Submissions(db, ctx, kSelectSubmittedTools, "tool", userId, &ids);
  if (!items) return items;
  auto imageRows = db::batch::QueryByIds(db, ctx, kSelectFirstImagesOfSubmittedTools, ids);
  db::batch::TextsById images = imageRows ? db::batch::FirstTexts(*imageRows) : db::batch::TextsById{};
  for (size_t i = 0; i < items->size(); ++i) {
    auto found = images.find(ids[i]);
    http::Json image = found == images.end() ? http::Json::array() : http::Json(found->second);
    (*items)[i]["image"] = image;
    (*items)[i]["images"] = image;
  }
  return items;
}

Result<std::vector<http::Json>> ContributedCourses(Database& db, const Context& ctx, int64_t userId) {
  auto rows = db.Query(ctx, kSelectContributedCourses, userId);
  if (!rows) return Fail(rows.error());
  std::vector<http::Json> items;
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    auto createdAt = row.Time(3);
    if (!id || !createdAt) continue;
    http::Json item = http::Json::object();
    item["resourceId"] = *id;
    item["resourceType"] = "course";
    item["resourceName"] = row.TextOr(1);
    item["introduce"] = row.TextOr(1);
    item["semester"] = row.TextOr(2);
    item["submitTime"] = FormatSpace(*createdAt);
    item["status"] = "pending";
    item["auditStatus"] = "pending";
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

Result<std::vector<http::Json>> UserRepository::GetUserSubmissions(const Context& ctx, int64_t userId,
                                                                   std::string_view resourceType) {
  if (resourceType == "tool") return SubmittedTools(*db_, ctx, userId);
  if (resourceType == "project") return Submissions(*db_, ctx, kSelectAuthoredProjects, "project", userId, nullptr);
  if (resourceType == "course") return ContributedCourses(*db_, ctx, userId);
  return std::vector<http::Json>{};
}

Result<std::vector<http::Json>> UserRepository::GetUserPendingItems(const Context& ctx, int64_t userId,
                                                                    std::string_view resourceType) {
  if (resourceType == "tool") return SubmittedTools(*db_, ctx, userId);
  if (resourceType == "project") return Submissions(*db_, ctx, kSelectAuthoredProjects, "project", userId, nullptr);
  return std::vector<http::Json>{};
}

}  // namespace repository
