#include <initializer_list>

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

constexpr std::string_view kSelectTagsOfTools = "SELECT tool_id, tag FROM tool_tags WHERE tool_id IN ({ids}) ORDER BY tool_id, id";

constexpr std::string_view kUpdateToolStatus =
    "UPDATE tools SET status = ?, audit_time = NOW() WHERE resource_id = ?";
constexpr std::string_view kUpdateToolStatusAndReason =
    "UPDATE tools SET status = ?, audit_time = NOW(), reject_reason = ? WHERE resource_id = ?";

struct PendingTool {
  int64_t id = 0;
  std::string name, link, description, category, uploader, avatar, username;
  DateTime createdAt;
};

void Put(http::Json& item, std::initializer_list<const char*> keys, const http::Json& value) {
  for (const char* key : keys) item[key] = value;
}

http::Json ToolItem(const PendingTool& tool, const std::vector<std::string>* tags) {
  http::Json item = http::Json::object();
  Put(item, {"id", "resourceId", "reourceId"}, tool.id);
  Put(item, {"name", "resourcename", "title"}, tool.name);
  Put(item, {"url", "link"}, tool.link);
  Put(item, {"desc", "description"}, tool.description);
  Put(item, {"category", "catagory"}, tool.category);
  item["tags"] = tags != nullptr && !tags->empty() ? http::Json(*tags) : http::Json(nullptr);
  Put(item, {"uploader", "uploaderNickname", "submitor", "author", "owner"}, tool.uploader);
  item["uploaderAvatar"] = tool.avatar;
  item["username"] = tool.username;
  Put(item, {"created_at", "created"}, FormatTZ(tool.createdAt));
  item["submitDate"] = FormatSpace(tool.createdAt);
  item["status"] = "pending";
  return item;
}

}  // namespace

Result<std::vector<http::Json>> ToolRepository::GetPending(const Context& ctx, int64_t offset, int64_t limit) {
  auto rows = db_->Query(ctx, kSelectPendingTools, limit, offset);
  if (!rows) return Fail(rows.error().Wrap("failed to query pending tools: "));

  std::vector<PendingTool> page;
  std::vector<int64_t> ids;
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    if (!id) return Fail(id.error().Wrap("failed to scan tool: "));
    auto createdAt = row.Time(5);
    if (!createdAt) return Fail(createdAt.error().Wrap("failed to scan tool: "));
    page.push_back({*id, row.TextOr(1), row.TextOr(2), row.TextOr(3), row.TextOr(4), row.TextOr(6), row.TextOr(7),
                    row.TextOr(8), *createdAt});
    ids.push_back(*id);
  }

  // A failed tag read leaves every tool of the page without tags, as a failed read per tool would.
  auto tagRows = db::batch::QueryByIds(*db_, ctx, kSelectTagsOfTools, ids);
  db::batch::TextsById tags = tagRows ? db::batch::GroupTexts(*tagRows) : db::batch::TextsById{};

  std::vector<http::Json> items;
  items.reserve(page.size());
  for (const auto& tool : page) {
    auto found = tags.find(tool.id);
    items.push_back(ToolItem(tool, found == tags.end() ? nullptr : &found->second));
  }
  return items;
}

Status ToolRepository::UpdateToolStatus(const Context& ctx, std::string_view id, std::string_view status,
                                        std::string_view reason) {
  auto done = reason.empty() ? db_->Exec(ctx, kUpdateToolStatus, status, id)
                             : db_->Exec(ctx, kUpdateToolStatusAndReason, status, reason, id);
  if (!done) return Fail(done.error());
  return {};
}

}  // namespace repository
