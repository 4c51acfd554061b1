#include "handler/project.h"
#include "http/binder.h"
#include "http/response_helpers.h"

void ProjectHandler::UploadProject(http::Request& req, http::Response& res) {
  auto bound = http::Bind(req, model::kProjectUploadRequest);
  if (!bound) return http::Error(res, 400, "Invalid request data");
  auto answer = service_->UploadProject(req.Ctx(), req.UserID(), model::ProjectUploadRequestFrom(*bound));
  if (!answer) return http::Error(res, 500, answer.error().Text());
  http::Success(res, *answer);
}

void ProjectHandler::UpdateProject(http::Request& req, http::Response& res) {
  auto bound = http::Bind(req, model::kProjectUploadRequest);
  if (!bound) return http::Error(res, 400, "Invalid request data");
  auto answer = service_->UpdateProject(req.Ctx(), req.UserID(), std::string(req.Param("projectId")),
                                        model::ProjectUploadRequestFrom(*bound));
  if (!answer) return http::Error(res, 500, answer.error().Text());
  http::Success(res, *answer);
}
