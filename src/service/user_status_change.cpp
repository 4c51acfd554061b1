#include "service/user.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "util/datetime.h"

namespace service {

Result<model::StatusChange> UserService::UpdateResourceStatus(const Context& ctx, int64_t userId,
                                                              std::string_view resourceType,
                                                              std::string_view resourceId, std::string_view action,
                                                              [[maybe_unused]] std::string_view state) {
  if (resourceType == "course") return Fail(fmt::format("status update not supported for {}", resourceType));
  if (resourceType != "tool" && resourceType != "project") return Fail("invalid resource type");

  // Approval stays with the administrators. The database decides what counts as "approved", so
  // "Approved" or "approved " cannot slip past a comparison made here in code.
  auto approved = users_->IsApprovedStatus(ctx, action);
  if (!approved) return Fail(approved.error().Wrap("failed to check status: "));
  if (*approved) return Fail("unauthorized: only an administrator can approve a resource");

  auto owned = users_->GetResourceStatus(ctx, resourceType, resourceId, userId);
  if (!owned) return Fail(owned.error());

  std::string oldStatus = users_->GetResourceOldStatus(ctx, resourceType, resourceId).value_or("");

  auto written = resourceType == "tool" ? tools_->UpdateToolStatus(ctx, resourceId, action, "")
                                        : projects_->UpdateProjectStatus(ctx, resourceId, action, "");
  if (!written) return Fail(written.error());

  // The status stays even if its log row cannot be written.
  (void)users_->LogStatusChange(ctx, resourceType, resourceId, oldStatus, action, userId);

  return model::StatusChange{.resourceId = std::string(resourceId),
                             .resourceType = std::string(resourceType),
                             .newStatus = std::string(action),
                             .oldStatus = std::move(oldStatus),
                             .operateTime = Now()};
}

}  // namespace service
