#include "handler/project.h"

#include "http/response_helpers.h"

std::unique_ptr<ProjectHandler> NewProjectHandler(std::shared_ptr<ProjectService> service) {
  return std::make_unique<ProjectHandler>(std::move(service));
}

void ProjectHandler::Bind([[maybe_unused]] http::HandlerSet& set) {
  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  set.Add("ProjectHandler.UploadProject", this, &ProjectHandler::UploadProject);
  set.Add("ProjectHandler.UpdateProject", this, &ProjectHandler::UpdateProject);
}
