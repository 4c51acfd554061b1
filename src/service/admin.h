#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/catalogue.h"
#include "repository/course_repository.h"
#include "repository/project_repository.h"
#include "repository/tool_repository.h"
#include "util/context.h"
#include "util/error.h"

namespace service {

// The administrators' review queue over the three kinds.
class AdminService final {
 public:
  AdminService(std::shared_ptr<repository::ToolRepository> tools,
               std::shared_ptr<repository::CourseRepository> courses,
               std::shared_ptr<repository::ProjectRepository> projects)
      : tools_(std::move(tools)), courses_(std::move(courses)), projects_(std::move(projects)) {}

  // One page of the queue, in the kinds' own item shapes.
  struct PendingPage {
    std::vector<model::PendingItem> items;
    int64_t cursor = 0;
    bool commentQueue = false;  // the comment filter: its empty lists are [] rather than null
  };

  // One page of the queue for a kind filter ("tool", "课程", ...; anything unknown merges all three).
  Result<PendingPage> GetPending(const Context& ctx, std::string_view kind, int64_t offset, int64_t limit,
                                 std::string_view sort);
  // Sets the item's status; the resource type alone picks the table (anything unknown is a tool).
  Status ReviewItem(const Context& ctx, std::string_view itemId, std::string_view newStatus,
                    std::string_view resourceType, std::string_view rejectReason);

 private:
  std::shared_ptr<repository::ToolRepository> tools_;
  std::shared_ptr<repository::CourseRepository> courses_;
  std::shared_ptr<repository::ProjectRepository> projects_;
};

}  // namespace service
