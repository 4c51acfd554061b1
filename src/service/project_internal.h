/*
 * Declares projectService, a subclass of ProjectService whose catalogue and submission methods
 * answer http::Json. It holds its own repository pointer, which the engagement methods use.
 */
#pragma once

#include <memory>

#include "service/project.h"

// Marked final. NewProjectService is what creates it.
class projectService final : public ProjectService {
 public:
  // The repository is moved into this class's own projectRepo_.
  explicit projectService(std::shared_ptr<ProjectRepository> projectRepo) : projectRepo_(std::move(projectRepo)) {}

  // --- Catalogue browsing ---
  Result<http::Json> GetProjects(const Context& ctx, const std::string& category,
                                 const std::vector<std::string>& techStack, const std::string& sort, int64_t limit,
                                 const std::string& cursor, const std::string& resourceType) override;
  Result<http::Json> SearchProjects(const Context& ctx, const std::string& keyword,
                                    const std::vector<std::string>& categories, const std::string& cursor,
                                    int64_t limit) override;
  Result<http::Json> GetProject(const Context& ctx, const std::string& projectID) override;

  // --- Submissions ---
  Result<http::Json> UploadProject(const Context& ctx, int64_t userID, const model::ProjectUploadRequest& req) override;
  Result<http::Json> UpdateProject(const Context& ctx, int64_t userID, const std::string& projectID,
                                   const model::ProjectUploadRequest& req) override;

 private:
  // The pointer projectService's engagement methods call through.
  std::shared_ptr<ProjectRepository> projectRepo_;
};
