/*
 * Creates the project service and returns it behind a shared pointer.
 */
#include "service/project_internal.h"

std::shared_ptr<ProjectService> NewProjectService(std::shared_ptr<ProjectRepository> projectRepo) {
  return std::make_shared<projectService>(std::move(projectRepo));
}
