/*
 * Declares adminService, an AdminService override that holds shared pointers to the tool, course
 * and project repositories. Its moderation methods pick one repository per call from the resource
 * kind they are given.
 */
#pragma once

#include <memory>

#include "service/admin.h"

class adminService final : public AdminService {
 public:
  adminService(std::shared_ptr<ToolRepository> toolRepo, std::shared_ptr<CourseRepository> courseRepo, std::shared_ptr<ProjectRepository> projectRepo) : toolRepo_(std::move(toolRepo)), courseRepo_(std::move(courseRepo)), projectRepo_(std::move(projectRepo)) {}

  // --- Moderation ---
  Result<http::Json> GetPending(const Context& ctx, std::string_view kind, int64_t offset, int64_t limit,
                                std::string_view sort) override;
  // Only the resource type picks the repository. An unknown or empty type goes to the tool
  // repository.
  Status ReviewItem(const Context& ctx, std::string_view itemID, std::string_view newStatus,
                    std::string_view resourceType, std::string_view rejectReason) override;

 private:
  std::shared_ptr<ToolRepository> toolRepo_;
  std::shared_ptr<CourseRepository> courseRepo_;
  std::shared_ptr<ProjectRepository> projectRepo_;
};
