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
};

std::shared_ptr<AdminService> NewAdminService(std::shared_ptr<ToolRepository> toolRepo, std::shared_ptr<CourseRepository> courseRepo, std::shared_ptr<ProjectRepository> projectRepo);
