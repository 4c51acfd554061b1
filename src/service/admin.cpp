#include "service/admin.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace service {

namespace {

enum class QueueKind { Tools, Courses, Projects, Comments, All };

QueueKind KindOf(std::string_view filter) {
  auto in = [filter](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), filter) != names.end();
  };
  if (in({"tool", "tools", "工具"})) return QueueKind::Tools;
  if (in({"course", "courses", "课程"})) return QueueKind::Courses;
  if (in({"project", "projects", "项目"})) return QueueKind::Projects;
  if (in({"comment", "comments", "评论"})) return QueueKind::Comments;
  return QueueKind::All;
}

}  // namespace

namespace {

// The rows of one kind as queue items.
template <typename Row>
Result<std::vector<model::PendingItem>> AsItems(Result<std::vector<Row>> rows) {
  if (!rows) return std::unexpected(rows.error());
  std::vector<model::PendingItem> items;
  items.reserve(rows->size());
  for (auto& row : *rows) items.emplace_back(std::move(row));
  return items;
}

}  // namespace

Result<AdminService::PendingPage> AdminService::GetPending(const Context& ctx, std::string_view kind, int64_t offset,
                                                           int64_t limit, [[maybe_unused]] std::string_view sort) {
  Result<std::vector<model::PendingItem>> items;
  switch (KindOf(kind)) {
    case QueueKind::Tools:
      items = AsItems(tools_->GetPending(ctx, offset, limit));
      break;
    case QueueKind::Courses:
      items = AsItems(courses_->GetPending(ctx, offset, limit));
      break;
    case QueueKind::Projects:
      items = AsItems(projects_->GetPending(ctx, offset, limit));
      break;
    case QueueKind::Comments:
      // Comments are not moderated: their queue is always empty.
      return PendingPage{.items = {}, .cursor = offset, .commentQueue = true};
    case QueueKind::All: {
      // Tools, then courses, then projects, each with its own window; a kind that fails is left
      // out so that the others can still be reviewed.
      std::vector<model::PendingItem> merged;
      for (auto part : {AsItems(tools_->GetPending(ctx, offset, limit)), AsItems(courses_->GetPending(ctx, offset, limit)),
                        AsItems(projects_->GetPending(ctx, offset, limit))}) {
        if (part) std::move(part->begin(), part->end(), std::back_inserter(merged));
      }
      return PendingPage{.items = std::move(merged), .cursor = offset};
    }
  }
  if (!items) return Fail(items.error());
  return PendingPage{.items = *std::move(items), .cursor = offset};
}

Status AdminService::ReviewItem(const Context& ctx, std::string_view itemId, std::string_view newStatus,
                                std::string_view resourceType, std::string_view rejectReason) {
  // The resource type alone picks the table; nothing is tried in turn.
  Status done;
  switch (KindOf(resourceType)) {
    case QueueKind::Tools:
      done = tools_->UpdateToolStatus(ctx, itemId, newStatus, rejectReason);
      if (!done) return Fail(done.error().Wrap("failed to review tool: "));
      return {};
    case QueueKind::Courses:
      done = courses_->UpdateCourseStatus(ctx, itemId, newStatus, rejectReason);
      if (!done) return Fail(done.error().Wrap("failed to review course: "));
      return {};
    case QueueKind::Projects:
      done = projects_->UpdateProjectStatus(ctx, itemId, newStatus, rejectReason);
      if (!done) return Fail(done.error().Wrap("failed to review project: "));
      return {};
    case QueueKind::Comments:
    case QueueKind::All:
      break;
  }
  // Older clients send no type at all: their items are tools.
  done = tools_->UpdateToolStatus(ctx, itemId, newStatus, rejectReason);
  if (!done) return Fail(done.error().Wrap("item not found or cannot be reviewed: "));
  return {};
}

}  // namespace service
