/*
 * Catalogue reads for tools, each passed straight to the tool repository. Only the detail read
 * adds work of its own: it fills in the caller's like and collection flags after the record is
 * found.
 */
#include "service/tool.h"

namespace service {

Result<model::ToolPage> ToolService::GetTools(const Context& ctx, const std::vector<std::string>& categories,
                                              const std::vector<std::string>& tags, const std::string& sort,
                                              const std::string& cursor, int64_t pageSize) {
  return toolRepo_->GetTools(ctx, categories, tags, sort, cursor, pageSize);
}

Result<model::ToolPage> ToolService::SearchTools(const Context& ctx, const std::string& keyword,
                                                 const std::string& cursor, int64_t pageSize,
                                                 [[maybe_unused]] const std::string& resourceType) {
  return toolRepo_->Search(ctx, keyword, cursor, pageSize);
}

Result<model::ToolDetail> ToolService::GetTool(const Context& ctx, const std::string& resourceID,
                                               [[maybe_unused]] const std::string& resourceType, int64_t userID) {
  // A missing or failed record ends the call here with the repository's error, before any per-user
  // check runs.
  auto tool = toolRepo_->GetByID(ctx, resourceID);
  if (!tool) return std::unexpected(tool.error());
  // The caller's own flags; a failed check just leaves the flag unset.
  if (userID > 0) {
    tool->isLiked = toolRepo_->CheckUserLike(ctx, userID, resourceID).value_or(false);
    tool->isCollected = toolRepo_->CheckUserCollect(ctx, userID, resourceID).value_or(false);
  }
  return tool;
}

}  // namespace service
