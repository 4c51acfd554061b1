#include <initializer_list>
#include <optional>

#include "db/id_batch.h"
#include "repository/project_repository.h"

namespace repository {

namespace {

// The uploader is one author picked by the sub-query; newest first, the id breaking ties.
constexpr std::string_view kSelectPendingProjects =
    "SELECT p.project_id, p.name, p.description, p.category, p.github_url, p.status, p.created_at, "
    "p.audit_time, p.reject_reason, "
    "(SELECT u.username FROM project_authors pa JOIN users u ON u.id = pa.user_id "
    "WHERE pa.project_id = p.project_id LIMIT 1) "
    "FROM projects p WHERE p.status = 'pending' "
    "ORDER BY p.created_at DESC, p.project_id DESC LIMIT ? OFFSET ?";

constexpr std::string_view kSelectTechOfProjects =
    "SELECT project_id, tech FROM project_tech_stack WHERE project_id IN ({ids}) ORDER BY project_id, id";

constexpr std::string_view kUpdateProjectStatus =
    "UPDATE projects SET status = ?, audit_time = NOW() WHERE project_id = ?";
constexpr std::string_view kUpdateProjectStatusAndReason =
    "UPDATE projects SET status = ?, audit_time = NOW(), reject_reason = ? WHERE project_id = ?";

struct PendingProject {
  int64_t id = 0;
  std::string name, description, category, githubUrl, status, rejectReason, uploader;
  DateTime createdAt;
  std::optional<DateTime> auditTime;
};

void Put(http::Json& item, std::initializer_list<const char*> keys, const http::Json& value) {
  for (const char* key : keys) item[key] = value;
}

http::Json ProjectItem(const PendingProject& project, const std::vector<std::string>* technologies) {
  http::Json item = http::Json::object();
  Put(item, {"id", "resourceId", "_id", "reourceId"}, project.id);
  Put(item, {"name", "title", "resourcename"}, project.name);
  item["githubUrl"] = project.githubUrl;
  item["demoUrl"] = "";
  item["description"] = project.description;
  Put(item, {"category", "catagory"}, project.category);
  Put(item, {"technologies", "tags"},
      technologies != nullptr && !technologies->empty() ? http::Json(*technologies) : http::Json(nullptr));
  Put(item, {"uploader", "submitor", "author", "owner"}, project.uploader);
  item["status"] = project.status;
  Put(item, {"created_at", "created"}, FormatTZ(project.createdAt));
  item["submitDate"] = FormatSpace(project.createdAt);
  item["auditTime"] = project.auditTime ? http::Json(FormatSpace(*project.auditTime)) : http::Json(nullptr);
  item["rejectReason"] = project.rejectReason;
  return item;
}

}  // namespace

Result<std::vector<http::Json>> ProjectRepository::GetPending(const Context& ctx, int64_t offset, int64_t limit) {
  auto rows = db_->Query(ctx, kSelectPendingProjects, limit, offset);
  if (!rows) return Fail(rows.error().Wrap("failed to query pending projects: "));

  std::vector<PendingProject> page;
  std::vector<int64_t> ids;
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    auto createdAt = row.Time(6);
    if (!id || !createdAt) continue;  // an unreadable row is left out, the page goes on
    page.push_back({*id, row.TextOr(1), row.TextOr(2), row.TextOr(3), row.TextOr(4), row.TextOr(5), row.TextOr(8),
                    row.TextOr(9), *createdAt, row.TimeOrNull(7)});
    ids.push_back(*id);
  }

  auto techRows = db::batch::QueryByIds(*db_, ctx, kSelectTechOfProjects, ids);
  db::batch::TextsById technologies = techRows ? db::batch::GroupTexts(*techRows) : db::batch::TextsById{};

  std::vector<http::Json> items;
  items.reserve(page.size());
  for (const auto& project : page) {
    auto found = technologies.find(project.id);
    items.push_back(ProjectItem(project, found == technologies.end() ? nullptr : &found->second));
  }
  return items;
}

Status ProjectRepository::UpdateProjectStatus(const Context& ctx, std::string_view id, std::string_view status,
                                              std::string_view reason) {
  auto done = reason.empty() ? db_->Exec(ctx, kUpdateProjectStatus, status, id)
                             : db_->Exec(ctx, kUpdateProjectStatusAndReason, status, reason, id);
  if (!done) return Fail(done.error());
  return {};
}

}  // namespace repository
