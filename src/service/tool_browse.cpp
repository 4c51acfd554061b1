#include "service/browse_common.h"
#include "service/tool.h"

namespace service {

Result<http::Json> ToolService::GetTools(const Context& ctx, const std::vector<std::string>& categories,
                                         const std::vector<std::string>& tags, const std::string& sort,
                                         const std::string& cursor, int64_t pageSize) {
  auto list = toolRepo_->GetTools(ctx, categories, tags, sort, cursor, pageSize);
  if (!list) return std::unexpected(list.error());
  return browse::Envelope("data", std::move(*list));
}

Result<http::Json> ToolService::SearchTools(const Context& ctx, const std::string& keyword, const std::string& cursor,
                                            int64_t pageSize, [[maybe_unused]] const std::string& resourceType) {
  auto list = toolRepo_->Search(ctx, keyword, cursor, pageSize);
  if (!list) return std::unexpected(list.error());
  return browse::Envelope("data", std::move(*list));
}

Result<http::Json> ToolService::GetTool(const Context& ctx, const std::string& resourceID,
                                        [[maybe_unused]] const std::string& resourceType, int64_t userID) {
  auto tool = toolRepo_->GetByID(ctx, resourceID);
  if (!tool) return std::unexpected(tool.error());
  // The caller's own flags; a failed check just leaves the flag unset.
  if (userID > 0) {
    (*tool)["isliked"] = toolRepo_->CheckUserLike(ctx, userID, resourceID).value_or(false);
    (*tool)["iscollected"] = toolRepo_->CheckUserCollect(ctx, userID, resourceID).value_or(false);
  }
  return browse::Envelope("data", std::move(*tool));
}

}  // namespace service
