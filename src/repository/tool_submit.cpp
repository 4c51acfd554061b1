/*
 * Writes tool submissions. Create inserts a pending tool row with its tags, images and the
 * submitter as contributor inside one transaction, and UpdateTool lets the submitter rewrite a
 * tool still pending, replacing its tags and images. Both probe once whether tools.tool_type
 * exists and pick the insert or update statement that names it or not. Each runs its transaction
 * inside db::RetryConflicts, so a conflict replays it from Begin. CheckUpdatable holds the
 * ownership and status checks, which UpdateTool runs again before writing.
 */
#include "repository/submission_record.h"
#include "repository/tool_repository.h"

namespace repository {

namespace {

constexpr std::string_view kInsertToolWithType =
    "INSERT INTO tools (resource_type, resource_name, resource_link, description, description_detail, category, "
    "tool_type, submitter_id, status, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'pending', NOW(), NOW())";
constexpr std::string_view kInsertTool =
    "INSERT INTO tools (resource_type, resource_name, resource_link, description, description_detail, category, "
    "submitter_id, status, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, 'pending', NOW(), NOW())";
constexpr std::string_view kInsertToolTag = "INSERT INTO tool_tags (tool_id, tag) VALUES (?, ?)";
constexpr std::string_view kInsertToolImage =
    "INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES (?, ?, ?)";
// The no-op update turns a repeated tool and user pair into success instead of a key error.
constexpr std::string_view kInsertToolContributor =
    "INSERT INTO tool_contributors (tool_id, user_id) VALUES (?, ?) ON DUPLICATE KEY UPDATE tool_id=tool_id";
constexpr std::string_view kSelectToolSubmitter = "SELECT submitter_id FROM tools WHERE resource_id = ?";
constexpr std::string_view kSelectToolStatus = "SELECT status FROM tools WHERE resource_id = ?";
constexpr std::string_view kUpdateToolWithType =
    "UPDATE tools SET resource_name = ?, resource_link = ?, description = ?, description_detail = ?, "
    "category = ?, tool_type = ?, updated_at = NOW() WHERE resource_id = ?";
constexpr std::string_view kUpdateTool =
    "UPDATE tools SET resource_name = ?, resource_link = ?, description = ?, description_detail = ?, "
    "category = ?, updated_at = NOW() WHERE resource_id = ?";
constexpr std::string_view kDeleteToolTags = "DELETE FROM tool_tags WHERE tool_id = ?";
constexpr std::string_view kDeleteToolImages = "DELETE FROM tool_images WHERE tool_id = ?";

// Databases made before tools had a type lack the column; a failed probe counts as lacking it.
bool HasToolType(Database& db, const Context& ctx) {
  // Both a failed probe and a reported absence give false.
  auto has = db.HasColumn(ctx, "tools", "tool_type");
  return has && *has;
}

// An empty type is stored as "external"; any other value is stored as given.
std::string ToolTypeOf(const model::ToolRecord& tool) { return tool.toolType.empty() ? "external" : tool.toolType; }

// A tag or picture that the database refuses is left out; the tool itself still counts.
template <typename Id>
void InsertTags(db::Executor& tx, const Context& ctx, const Id& toolID, const std::vector<std::string>& tags) {
  // Each tag is its own statement with its error discarded. The template takes the new numeric id
  // from Create and the text resource id from UpdateTool.
  for (const auto& tag : tags) (void)tx.Exec(ctx, kInsertToolTag, toolID, tag);
}

}  // namespace

Result<model::SubmissionAnswer> ToolRepository::Create(const Context& ctx, int64_t userID,
                                                       const model::ToolRecord& tool) {
  // Probed once, outside the retry, so every replay uses the same statement shape.
  bool hasType = HasToolType(*db_, ctx);

  // A conflict (a deadlock, or another node's write certified first) rolled the transaction back
  // whole: it runs again from the start.
  return db::RetryConflicts([&]() -> Result<model::SubmissionAnswer> {
    auto tx = db_->Begin(ctx);
    if (!tx) return Fail(tx.error().Wrap("failed to begin transaction: "));

    // Parameters follow the insert's placeholders: the literal type "tool", five text fields,
    // tool_type only when the column exists, then the submitter; status and times are written by
    // the SQL itself.
    db::Params row = db::MakeParams("tool", tool.name, tool.link, tool.description, tool.descriptionDetail,
                                    tool.category);
    if (hasType) row.push_back(ToolTypeOf(tool));
    row.push_back(userID);
    auto inserted = (*tx)->ExecParams(ctx, hasType ? kInsertToolWithType : kInsertTool, row);
    if (!inserted) return Fail(inserted.error().Wrap("failed to insert tool: "));
    // No generated id would leave the tags, images and contributor below pointing at tool 0, so
    // the transaction stops here.
    if (inserted->lastInsertId == 0) return Fail("failed to get tool ID: no id was generated");
    auto toolID = static_cast<int64_t>(inserted->lastInsertId);

    InsertTags(**tx, ctx, toolID, tool.tags);
    // An image's sort_order is its index in the list, so the third image gets 2; failed inserts
    // are skipped.
    for (size_t i = 0; i < tool.images.size(); ++i) {
      (void)(*tx)->Exec(ctx, kInsertToolImage, toolID, tool.images[i], static_cast<int64_t>(i));
    }
    (void)(*tx)->Exec(ctx, kInsertToolContributor, toolID, userID);

    // The open transaction is handed to CommitSubmission, and its answer becomes Create's result.
    return db::CommitSubmission(*db_, ctx, std::move(*tx), userID,
                                {.id = toolID, .resourceType = "tool", .key = "resource", .value = tool.link});
  });
}

Status ToolRepository::CheckUpdatable(const Context& ctx, const std::string& resourceID, int64_t userID) {
  auto owner = db_->QueryRow(ctx, kSelectToolSubmitter, resourceID);
  // A failed lookup (a missing row included) or an unreadable submitter both end as "tool not
  // found".
  Result<int64_t> submitter = owner ? owner->Int(0) : Result<int64_t>(std::unexpected(owner.error()));
  if (!submitter) return Fail(submitter.error().Wrap("tool not found: "));
  // Ownership is checked before status, so a caller who does not own the tool is refused as
  // unauthorized whatever its status.
  if (*submitter != userID) return Fail("unauthorized: you can only update your own tools");

  auto statusRow = db_->QueryRow(ctx, kSelectToolStatus, resourceID);
  Result<std::string> status = statusRow ? statusRow->Text(0) : Result<std::string>(std::unexpected(statusRow.error()));
  if (!status) return Fail(status.error().Wrap("failed to get tool status: "));
  // Any status other than exactly "pending" is refused.
  if (*status != "pending") return Fail("only pending tools can be updated");
  return {};
}

Status ToolRepository::UpdateTool(const Context& ctx, const std::string& resourceID, int64_t userID,
                                  const model::ToolRecord& tool) {
  // Asked again: the tool may have been reviewed while the caller's images were fetched.
  if (auto updatable = CheckUpdatable(ctx, resourceID, userID); !updatable) return updatable;

  // Probed once, outside the retry, as in Create.
  bool hasType = HasToolType(*db_, ctx);

  // A conflict (a deadlock, or another node's write certified first) rolled the transaction back
  // whole: it runs again from the start.
  return db::RetryConflicts([&]() -> Status {
    auto tx = db_->Begin(ctx);
    if (!tx) return Fail(tx.error().Wrap("failed to begin transaction: "));

    db::Params row =
        db::MakeParams(tool.name, tool.link, tool.description, tool.descriptionDetail, tool.category);
    if (hasType) row.push_back(ToolTypeOf(tool));
    // The resource id goes last, for the WHERE clause.
    row.push_back(resourceID);
    if (auto updated = (*tx)->ExecParams(ctx, hasType ? kUpdateToolWithType : kUpdateTool, row); !updated) {
      return Fail(updated.error().Wrap("failed to update tool: "));
    }

    // Deleting and then inserting replaces the tag set; an empty list leaves the tool with no
    // tags.
    if (auto deleted = (*tx)->Exec(ctx, kDeleteToolTags, resourceID); !deleted) {
      return Fail(deleted.error().Wrap("failed to delete old tags: "));
    }
    InsertTags(**tx, ctx, resourceID, tool.tags);

    if (auto deleted = (*tx)->Exec(ctx, kDeleteToolImages, resourceID); !deleted) {
      return Fail(deleted.error().Wrap("failed to delete old images: "));
    }
    for (size_t i = 0; i < tool.images.size(); ++i) {
      // Skipping an empty URL still advances i, so orders keep the gap: images {"a", "", "b"} are
      // stored with orders 0 and 2.
      if (tool.images[i].empty()) continue;
      (void)(*tx)->Exec(ctx, kInsertToolImage, resourceID, tool.images[i], static_cast<int64_t>(i));
    }

    if (auto committed = (*tx)->Commit(); !committed) {
      return Fail(committed.error().Wrap("failed to commit transaction: "));
    }
    return {};
  });
}

}  // namespace repository
