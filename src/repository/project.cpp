/*
 * Builds the repository as a projectRepository that shares the given database handle.
 */
#include "repository/project_internal.h"

std::shared_ptr<ProjectRepository> NewProjectRepository(std::shared_ptr<Database> db) {
  return std::make_shared<projectRepository>(std::move(db));
}
