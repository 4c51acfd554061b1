#include "service/admin_internal.h"

std::shared_ptr<AdminService> NewAdminService(std::shared_ptr<ToolRepository> toolRepo, std::shared_ptr<CourseRepository> courseRepo, std::shared_ptr<ProjectRepository> projectRepo) {
  return std::make_shared<adminService>(std::move(toolRepo), std::move(courseRepo), std::move(projectRepo));
}
