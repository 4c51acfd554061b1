#pragma once

#include <memory>

#include "service/project.h"

class projectService final : public ProjectService {
 public:
  explicit projectService(std::shared_ptr<ProjectRepository> projectRepo) : projectRepo_(std::move(projectRepo)) {}

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  Result<http::Json> UploadProject(const Context& ctx, int64_t userID, const model::ProjectUploadRequest& req) override;
  Result<http::Json> UpdateProject(const Context& ctx, int64_t userID, const std::string& projectID,
                                   const model::ProjectUploadRequest& req) override;

 private:
  std::shared_ptr<ProjectRepository> projectRepo_;
};
