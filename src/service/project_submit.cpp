#include "service/project.h"

namespace service {

namespace {

// Pictures are kept exactly as sent: projects do no image processing.
http::Json ProjectDataRecord(const model::ProjectUploadRequest& req) {
  http::Json data;
  data["name"] = req.Name;
  data["description"] = req.Description;
  data["detail"] = req.Detail;
  data["github"] = req.Github;
  data["techStack"] = req.TechStack;
  data["category"] = req.Category;
  data["images"] = req.Images;
  return data;
}

}  // namespace

Result<model::SubmissionAnswer> ProjectService::UploadProject(const Context& ctx, int64_t userID,
                                                              const model::ProjectUploadRequest& req) {
  return projectRepo_->Create(ctx, userID, ProjectDataRecord(req));
}

Result<http::Json> ProjectService::UpdateProject(const Context& ctx, int64_t userID, const std::string& projectID,
                                                 const model::ProjectUploadRequest& req) {
  auto detail = projectRepo_->Update(ctx, userID, projectID, ProjectDataRecord(req));
  if (!detail) return Fail(detail.error());
  http::Json answer;
  answer["message"] = "Project updated successfully";
  answer["data"] = std::move(*detail);
  return answer;
}

}  // namespace service
