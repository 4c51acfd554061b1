/*
 * Serves the administrators' queue of projects awaiting review and records review outcomes.
 * GetPending reads one page of pending projects, then fetches the technologies of the whole page
 * in one batched query and attaches each list to its project. UpdateProjectStatus writes a status
 * along with the audit time, and writes the reject reason only when one is given.
 */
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

}  // namespace

Result<std::vector<model::PendingProject>> ProjectRepository::GetPending(const Context& ctx, int64_t offset, int64_t limit) {
  // Parameters are passed as limit, then offset, matching the order of LIMIT ? OFFSET ?.
  auto rows = db_->Query(ctx, kSelectPendingProjects, limit, offset);
  if (!rows) return Fail(rows.error().Wrap("failed to query pending projects: "));

  std::vector<model::PendingProject> page;
  std::vector<int64_t> ids;
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    auto createdAt = row.Time(6);
    if (!id || !createdAt) continue;  // an unreadable row is left out, the page goes on
    // Field order: id, name, description, category, github_url, status, reject_reason (8),
    // uploader (9), created_at, the nullable audit_time (7), and technologies, which stays unset
    // until the batch below.
    page.push_back({*id, row.TextOr(1), row.TextOr(2), row.TextOr(3), row.TextOr(4), row.TextOr(5), row.TextOr(8),
                    row.TextOr(9), *createdAt, row.TimeOrNull(7), std::nullopt});
    ids.push_back(*id);
  }

  // If the technology read fails, every project's technologies stay unset rather than the page
  // failing.
  auto techRows = db::batch::QueryByIds(*db_, ctx, kSelectTechOfProjects, ids);
  db::batch::TextsById technologies = techRows ? db::batch::GroupTexts(*techRows) : db::batch::TextsById{};

  for (auto& project : page) {
    auto found = technologies.find(project.id);
    // A project with no technology rows keeps technologies unset.
    if (found != technologies.end() && !found->second.empty()) project.technologies = std::move(found->second);
  }
  return page;
}

Status ProjectRepository::UpdateProjectStatus(const Context& ctx, std::string_view id, std::string_view status,
                                              std::string_view reason) {
  // An empty reason leaves reject_reason as stored. Otherwise the parameters are status, reason,
  // then id.
  auto done = reason.empty() ? db_->Exec(ctx, kUpdateProjectStatus, status, id)
                             : db_->Exec(ctx, kUpdateProjectStatusAndReason, status, reason, id);
  if (!done) return Fail(done.error());
  return {};
}

}  // namespace repository
