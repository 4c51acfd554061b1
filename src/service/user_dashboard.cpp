/*
 * Builds the user's dashboard views from several repository reads. Each read goes through OrEmpty,
 * so a failed group shows empty and a view read never fails as a whole.
 */
#include "service/user.h"

#include <utility>
#include <vector>

namespace service {

namespace {

// A group whose read failed is shown as an empty one.
template <typename Item>
std::vector<Item> OrEmpty(Result<std::vector<Item>> items) {
  // The error is dropped, so a caller cannot tell a failed read from a group with no entries.
  return items ? *std::move(items) : std::vector<Item>{};
}

}  // namespace

Result<model::CollectionsView> UserService::GetCollection(const Context& ctx, int64_t userId) {
  model::CollectionsView view;
  view.tools = OrEmpty(users_->GetCollectedTools(ctx, userId));
  view.courses = OrEmpty(users_->GetCollectedCourses(ctx, userId));
  view.projects = OrEmpty(users_->GetCollectedProjects(ctx, userId));
  return view;
}

Result<model::CollectionsView> UserService::DeleteCollection(const Context& ctx, int64_t userId,
                                                             std::string_view resourceType, int64_t resourceId) {
  auto removed = users_->DeleteCollection(ctx, userId, resourceType, resourceId);
  // A failed removal returns its error and skips the re-read.
  if (!removed) return Fail(removed.error());
  return GetCollection(ctx, userId);
}

Result<model::SubmissionsView> UserService::GetSummit(const Context& ctx, int64_t userId) {
  model::SubmissionsView view;
  view.tools = OrEmpty(users_->GetSubmittedTools(ctx, userId));
  view.courses = OrEmpty(users_->GetContributedCourses(ctx, userId));
  view.projects = OrEmpty(users_->GetAuthoredProjects(ctx, userId));
  return view;
}

Result<model::SubmissionsView> UserService::GetStatus(const Context& ctx, int64_t userId) {
  model::SubmissionsView view;
  view.tools = OrEmpty(users_->GetSubmittedTools(ctx, userId));
  // courses stays default-constructed, so this view differs from GetSummit only by leaving it out.
  view.projects = OrEmpty(users_->GetAuthoredProjects(ctx, userId));
  return view;
}

}  // namespace service
