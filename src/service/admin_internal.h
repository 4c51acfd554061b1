#pragma once

#include <memory>

#include "service/admin.h"

class adminService final : public AdminService {
 public:
  adminService(std::shared_ptr<ToolRepository> toolRepo, std::shared_ptr<CourseRepository> courseRepo, std::shared_ptr<ProjectRepository> projectRepo) : toolRepo_(std::move(toolRepo)), courseRepo_(std::move(courseRepo)), projectRepo_(std::move(projectRepo)) {}

  // --- Moderation ---

 private:
  std::shared_ptr<ToolRepository> toolRepo_;
  std::shared_ptr<CourseRepository> courseRepo_;
  std::shared_ptr<ProjectRepository> projectRepo_;
};
