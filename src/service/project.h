#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "repository/project_repository.h"
#include "util/context.h"
#include "util/error.h"

class ProjectService {
 public:
  virtual ~ProjectService() = default;

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
};

std::shared_ptr<ProjectService> NewProjectService(std::shared_ptr<ProjectRepository> projectRepo);
