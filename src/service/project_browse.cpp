#include "service/browse_common.h"
#include "service/project.h"

namespace service {

Result<http::Json> ProjectService::GetProjects(const Context& ctx, const std::string& category,
                                               const std::vector<std::string>& techStack, const std::string& sort,
                                               int64_t limit, const std::string& cursor,
                                               [[maybe_unused]] const std::string& resourceType) {
  auto list = projectRepo_->GetProjects(ctx, category, techStack, sort, limit, cursor);
  if (!list) return std::unexpected(list.error());
  return browse::Envelope("data", std::move(*list));
}

Result<http::Json> ProjectService::SearchProjects(const Context& ctx, const std::string& keyword,
                                                  const std::vector<std::string>& categories,
                                                  const std::string& cursor, int64_t limit) {
  auto list = projectRepo_->Search(ctx, keyword, categories, cursor, limit);
  if (!list) return std::unexpected(list.error());
  return browse::Envelope("data", std::move(*list));
}

Result<http::Json> ProjectService::GetProject(const Context& ctx, const std::string& projectID) {
  auto project = projectRepo_->GetByID(ctx, projectID);
  if (!project) return std::unexpected(project.error());
  return browse::Envelope("data", std::move(*project));
}

}  // namespace service
