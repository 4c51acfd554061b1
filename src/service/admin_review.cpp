/*
 * Sets the status of one moderated item in exactly one repository, chosen by the resource type's
 * English singular, plural or Chinese name. Any other type, empty included, goes to the tool
 * repository. A repository failure comes back wrapped with a prefix that names the kind or, on the
 * fallback, a not-found message.
 */
#include "service/admin_internal.h"

Status adminService::ReviewItem(const Context& ctx, std::string_view itemID, std::string_view newStatus,
                                std::string_view resourceType, std::string_view rejectReason) {
  // The comparison is exact and case-sensitive, so "Tool" matches none of the names and reaches
  // the tool fallback below.
  auto is = [resourceType](std::string_view a, std::string_view b, std::string_view c) {
    return resourceType == a || resourceType == b || resourceType == c;
  };
  // The resource type alone picks the table; nothing is tried in turn.
  if (is("tool", "tools", "工具")) {
    auto done = toolRepo_->UpdateToolStatus(ctx, itemID, newStatus, rejectReason);
    if (!done) return Fail(done.error().Wrap("failed to review tool: "));
    return {};
  }
  if (is("course", "courses", "课程")) {
    auto done = courseRepo_->UpdateCourseStatus(ctx, itemID, newStatus, rejectReason);
    if (!done) return Fail(done.error().Wrap("failed to review course: "));
    return {};
  }
  if (is("project", "projects", "项目")) {
    auto done = projectRepo_->UpdateProjectStatus(ctx, itemID, newStatus, rejectReason);
    if (!done) return Fail(done.error().Wrap("failed to review project: "));
    return {};
  }
  // Older clients send no type at all: their items are tools.
  auto done = toolRepo_->UpdateToolStatus(ctx, itemID, newStatus, rejectReason);
  // The same tool repository failure reads as "item not found" here but as "failed to review tool"
  // when the type was given.
  if (!done) return Fail(done.error().Wrap("item not found or cannot be reviewed: "));
  return {};
}
