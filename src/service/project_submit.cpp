/*
 * Turns project uploads and updates into repository records. Both calls build the record with the
 * same helper, so they store the same fields.
 */
#include "service/project.h"

namespace service {

namespace {

// Pictures are kept exactly as sent: projects do no image processing.
model::ProjectRecord ProjectRecordOf(const model::ProjectUploadRequest& req) {
  // The order is Name, Description, Detail, Github, TechStack, Category, Images. It has to follow
  // ProjectRecord's field order.
  return {req.Name, req.Description, req.Detail, req.Github, req.TechStack, req.Category, req.Images};
}

}  // namespace

Result<model::SubmissionAnswer> ProjectService::UploadProject(const Context& ctx, int64_t userID,
                                                              const model::ProjectUploadRequest& req) {
  return projectRepo_->Create(ctx, userID, ProjectRecordOf(req));
}

Result<std::optional<model::ProjectDetail>> ProjectService::UpdateProject(const Context& ctx, int64_t userID,
                                                                          const std::string& projectID,
                                                                          const model::ProjectUploadRequest& req) {
  // The repository's result, error or empty optional, is passed on unchanged.
  return projectRepo_->Update(ctx, userID, projectID, ProjectRecordOf(req));
}

}  // namespace service
