/*
 * Handles project uploads and updates. The body is bound against kProjectUploadRequest by
 * whichever reader Bind picks for the method and Content-Type, then turned into a
 * ProjectUploadRequest. Its links are checked before anything reaches the service. Binding and
 * link failures answer the same fixed invalid-input message, and service failures are mapped by
 * kStatementFailures.
 */
#include "handler/catalogue_json.h"
#include "handler/project.h"
#include "http/binder.h"
#include "http/response_helpers.h"

namespace handler {

void ProjectHandler::UploadProject(http::Request& req, http::Response& res) {
  auto bound = http::Bind(req, model::kProjectUploadRequest);
  // The binder's own error text is dropped; the client only sees the fixed message.
  if (!bound) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto request = model::ProjectUploadRequestFrom(*bound);
  // The link check runs after binding and before the service, so a request with an unsafe link
  // never reaches storage.
  if (!model::HasSafeLinks(request)) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto answer = service_->UploadProject(req.Ctx(), req.UserID(), request);
  if (!answer) return http::Failure(res, answer.error(), http::kStatementFailures);
  http::Success(res, handler::Envelope("Project uploaded successfully", handler::ToJson(*answer)));
}

void ProjectHandler::UpdateProject(http::Request& req, http::Response& res) {
  auto bound = http::Bind(req, model::kProjectUploadRequest);
  if (!bound) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto request = model::ProjectUploadRequestFrom(*bound);
  if (!model::HasSafeLinks(request)) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto answer = service_->UpdateProject(req.Ctx(), req.UserID(), std::string(req.Param("projectId")), request);
  if (!answer) return http::Failure(res, answer.error(), http::kStatementFailures);
  // The service answers with an optional project; when it holds nothing, the envelope carries JSON
  // null in place of a record.
  http::Success(res, handler::Envelope("Project updated successfully",
                                       *answer ? handler::ToJson(std::move(**answer)) : http::Json(nullptr)));
}

}  // namespace handler
