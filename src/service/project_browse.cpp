/*
 * Answers the project catalogue reads by calling the project repository directly, with no change
 * to arguments or results.
 */
#include "service/project.h"

namespace service {

Result<model::ProjectPage> ProjectService::GetProjects(const Context& ctx, const std::string& category,
                                                       const std::vector<std::string>& techStack,
                                                       const std::string& sort, int64_t limit,
                                                       const std::string& cursor,
                                                       [[maybe_unused]] const std::string& resourceType) {
  // resourceType is dropped. The other arguments reach the repository in the order they came.
  return projectRepo_->GetProjects(ctx, category, techStack, sort, limit, cursor);
}

Result<model::ProjectPage> ProjectService::SearchProjects(const Context& ctx, const std::string& keyword,
                                                          const std::vector<std::string>& categories,
                                                          const std::string& cursor, int64_t limit) {
  // Cursor then limit, the same order SearchProjects takes them.
  return projectRepo_->Search(ctx, keyword, categories, cursor, limit);
}

Result<model::ProjectDetail> ProjectService::GetProject(const Context& ctx, const std::string& projectID) {
  return projectRepo_->GetByID(ctx, projectID);
}

}  // namespace service
