#include <fmt/format.h>

#include "service/user_internal.h"
#include "util/datetime.h"

Result<http::Json> userService::UpdateResourceStatus(const Context& ctx, int64_t userID,
                                                     std::string_view resourceType, std::string_view resourceID,
                                                     std::string_view action,
                                                     [[maybe_unused]] std::string_view state) {
  if (resourceType == "course") return Fail(fmt::format("status update not supported for {}", resourceType));
  if (resourceType != "tool" && resourceType != "project") return Fail("invalid resource type");

  // Approval stays with the administrators. The database decides what counts as "approved", so
  // "Approved" or "approved " cannot slip past a comparison made here in code.
  auto approved = userRepo_->IsApprovedStatus(ctx, action);
  if (!approved) return Fail(approved.error().Wrap("failed to check status: "));
  if (*approved) return Fail("unauthorized: only an administrator can approve a resource");

  auto owned = userRepo_->GetResourceStatus(ctx, resourceType, resourceID, userID);
  if (!owned) return Fail(owned.error());

  std::string oldStatus = userRepo_->GetResourceOldStatus(ctx, resourceType, resourceID).value_or("");

  auto written = resourceType == "tool" ? toolRepo_->UpdateToolStatus(ctx, resourceID, action, "")
                                        : projectRepo_->UpdateProjectStatus(ctx, resourceID, action, "");
  if (!written) return Fail(written.error());

  // The status stays even if its log row cannot be written.
  (void)userRepo_->LogStatusChange(ctx, resourceType, resourceID, oldStatus, action, userID);

  http::Json change = http::Json::object();
  change["resourceId"] = std::string(resourceID);
  change["resourceType"] = std::string(resourceType);
  change["newstatus"] = std::string(action);
  change["oldestatus"] = oldStatus;
  change["operateTime"] = FormatSpace(Now());
  change["operator"] = "user";
  http::Json answer = http::Json::object();
  answer["message"] = "success";
  answer["manipulate"] = change;
  return answer;
}
