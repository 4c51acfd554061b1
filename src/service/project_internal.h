#pragma once

#include <memory>

#include "service/project.h"

class projectService final : public ProjectService {
 public:
  explicit projectService(std::shared_ptr<ProjectRepository> projectRepo) : projectRepo_(std::move(projectRepo)) {}

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---

 private:
  std::shared_ptr<ProjectRepository> projectRepo_;
};
