/*
 * Serves the administrators' review queue. GetPending reads one page of pending tools joined to
 * their submitters, then fetches the tags of the whole page in one batched query and attaches each
 * tool's group to it. UpdateToolStatus records a review outcome, stamping the audit time in the
 * database and writing a rejection reason only when one is given.
 */
#include "db/id_batch.h"
#include "repository/tool_repository.h"

namespace repository {

namespace {

// Newest first; the id breaks ties so that paging never shows an item twice or skips one.
constexpr std::string_view kSelectPendingTools =
    "SELECT t.resource_id, t.resource_name, t.resource_link, t.description, t.category, t.created_at, "
    "COALESCE(u.nickname, u.username), COALESCE(u.avatar, ''), u.username "
    "FROM tools t LEFT JOIN users u ON t.submitter_id = u.id "
    "WHERE t.status = 'pending' "
    "ORDER BY t.created_at DESC, t.resource_id DESC LIMIT ? OFFSET ?";

// Tag rows come back grouped by tool and, within a tool, in the order of their row ids.
constexpr std::string_view kSelectTagsOfTools = "SELECT tool_id, tag FROM tool_tags WHERE tool_id IN ({ids}) ORDER BY tool_id, id";

constexpr std::string_view kUpdateToolStatus =
    "UPDATE tools SET status = ?, audit_time = NOW() WHERE resource_id = ?";
constexpr std::string_view kUpdateToolStatusAndReason =
    "UPDATE tools SET status = ?, audit_time = NOW(), reject_reason = ? WHERE resource_id = ?";

}  // namespace

Result<std::vector<model::PendingTool>> ToolRepository::GetPending(const Context& ctx, int64_t offset, int64_t limit) {
  // Limit comes before offset because the statement's placeholders are LIMIT ? OFFSET ?.
  auto rows = db_->Query(ctx, kSelectPendingTools, limit, offset);
  if (!rows) return Fail(rows.error().Wrap("failed to query pending tools: "));

  std::vector<model::PendingTool> page;
  std::vector<int64_t> ids;
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    if (!id) return Fail(id.error().Wrap("failed to scan tool: "));
    auto createdAt = row.Time(5);
    if (!createdAt) return Fail(createdAt.error().Wrap("failed to scan tool: "));
    // Field order follows the select's columns; the last slot, the tags, starts empty and is
    // filled below.
    page.push_back({*id, row.TextOr(1), row.TextOr(2), row.TextOr(3), row.TextOr(4), row.TextOr(6), row.TextOr(7),
                    row.TextOr(8), *createdAt, std::nullopt});
    ids.push_back(*id);
  }

  // A failed tag read leaves every tool of the page without tags, as a failed read per tool would.
  auto tagRows = db::batch::QueryByIds(*db_, ctx, kSelectTagsOfTools, ids);
  // A failed batch yields an empty map, so the page is still answered.
  db::batch::TextsById tags = tagRows ? db::batch::GroupTexts(*tagRows) : db::batch::TextsById{};

  for (auto& tool : page) {
    auto found = tags.find(tool.id);
    // A tool with no tag group, or an empty one, keeps its tags unset rather than an empty list.
    if (found != tags.end() && !found->second.empty()) tool.tags = std::move(found->second);
  }
  return page;
}

Status ToolRepository::UpdateToolStatus(const Context& ctx, std::string_view id, std::string_view status,
                                        std::string_view reason) {
  // An empty reason picks the statement that leaves reject_reason as it was; parameters follow
  // each statement's placeholders.
  auto done = reason.empty() ? db_->Exec(ctx, kUpdateToolStatus, status, id)
                             : db_->Exec(ctx, kUpdateToolStatusAndReason, status, reason, id);
  if (!done) return Fail(done.error());
  return {};
}

}  // namespace repository
