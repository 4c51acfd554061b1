#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "repository/tool_repository.h"
#include "repository/course_repository.h"
#include "repository/project_repository.h"
#include "util/context.h"
#include "util/error.h"

class AdminService {
 public:
  virtual ~AdminService() = default;

  // --- Moderation ---
  // One page of the queue for a kind filter ("tool", "课程", ...; anything unknown merges all three).
  virtual Result<http::Json> GetPending(const Context& ctx, std::string_view kind, int64_t offset, int64_t limit,
                                        std::string_view sort) = 0;
  // Sets the item's status; the resource type alone picks the table (anything unknown is a tool).
  virtual Status ReviewItem(const Context& ctx, std::string_view itemID, std::string_view newStatus,
                            std::string_view resourceType, std::string_view rejectReason) = 0;
};

std::shared_ptr<AdminService> NewAdminService(std::shared_ptr<ToolRepository> toolRepo, std::shared_ptr<CourseRepository> courseRepo, std::shared_ptr<ProjectRepository> projectRepo);
