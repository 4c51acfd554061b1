/*
 * Declares ProjectService, which holds a project repository and answers catalogue reads and
 * submissions as model types. Browsing pages with string cursors, not the numeric cursors that
 * courses use. The submission methods share one request type for create and update.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/user.h"
#include "model/submission_requests.h"
#include "repository/project_repository.h"
#include "util/context.h"
#include "util/error.h"

namespace service {

// Every call goes through projectRepo_.
class ProjectService final {
 public:
  // The repository is moved in and is never replaced afterwards.
  explicit ProjectService(std::shared_ptr<repository::ProjectRepository> projectRepo)
      : projectRepo_(std::move(projectRepo)) {}

  // --- Catalogue browsing ---
  // Repository errors pass unchanged.
  Result<model::ProjectPage> GetProjects(const Context& ctx, const std::string& category,
                                 const std::vector<std::string>& techStack, const std::string& sort,
                                 int64_t limit, const std::string& cursor,
                                 const std::string& resourceType);
  // The cursor comes before the limit here, while GetProjects takes the limit first. Callers must
  // keep that order.
  Result<model::ProjectPage> SearchProjects(const Context& ctx, const std::string& keyword,
                                            const std::vector<std::string>& categories, const std::string& cursor,
                                            int64_t limit);
  Result<model::ProjectDetail> GetProject(const Context& ctx, const std::string& projectID);

  // --- Submissions ---
  // Images are stored as sent. An update answers the project's detail while it is approved.
  Result<model::SubmissionAnswer> UploadProject(const Context& ctx, int64_t userID,
                                                const model::ProjectUploadRequest& req);
  // An error means the update failed. An empty optional with no error is a different outcome from
  // a filled one.
  Result<std::optional<model::ProjectDetail>> UpdateProject(const Context& ctx, int64_t userID,
                                                            const std::string& projectID,
                                                            const model::ProjectUploadRequest& req);

 private:
  // The pointer all ProjectService methods call through.
  std::shared_ptr<repository::ProjectRepository> projectRepo_;
};

}  // namespace service
