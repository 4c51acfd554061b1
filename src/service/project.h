#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "model/submission_requests.h"
#include "repository/project_repository.h"
#include "util/context.h"
#include "util/error.h"

class ProjectService {
 public:
  virtual ~ProjectService() = default;

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  // {"message": "Project uploaded successfully" / "Project updated successfully", "data": ...};
  // images are stored as sent.
  virtual Result<http::Json> UploadProject(const Context& ctx, int64_t userID,
                                           const model::ProjectUploadRequest& req) = 0;
  virtual Result<http::Json> UpdateProject(const Context& ctx, int64_t userID, const std::string& projectID,
                                           const model::ProjectUploadRequest& req) = 0;
};

std::shared_ptr<ProjectService> NewProjectService(std::shared_ptr<ProjectRepository> projectRepo);
