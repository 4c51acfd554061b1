/*
 * Defines the course and resource submission routes. The body is bound against a record spec,
 * converted to a model request and checked with HasSafeLinks before the service sees it. A bind
 * failure and a failed link check give the same 400 "Invalid request data". Service errors map
 * through kStatementFailures, and success replies carry a fixed message.
 */
#include "handler/catalogue_json.h"
#include "handler/course.h"
#include "http/binder.h"
#include "http/response_helpers.h"

namespace handler {

void CourseHandler::SubmitCourse(http::Request& req, http::Response& res) {
  auto bound = http::Bind(req, model::kCourseSubmitRequest);
  if (!bound) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto request = model::CourseSubmitRequestFrom(*bound);
  // Links are checked after conversion, so a body can bind and still be refused here.
  if (!model::HasSafeLinks(request)) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto answer = service_->SubmitCourse(req.Ctx(), req.UserID(), request);
  if (!answer) return http::Failure(res, answer.error(), http::kStatementFailures);
  // The success message replaces the usual "success" in the envelope.
  http::Success(res, handler::Envelope("Course submitted successfully", handler::ToJson(*answer)));
}

void CourseHandler::UploadResource(http::Request& req, http::Response& res) {
  std::string resourceType = req.Query("resourceType");
  // An absent or empty resourceType query becomes "teach", so ?resourceType= also gives "teach".
  if (resourceType.empty()) resourceType = "teach";
  auto bound = http::Bind(req, model::kCourseUploadRequest);
  if (!bound) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto request = model::CourseUploadRequestFrom(*bound);
  if (!model::HasSafeLinks(request)) return http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
  auto answer =
      service_->UploadResource(req.Ctx(), req.UserID(), std::string(req.Param("courseId")), resourceType, request);
  if (!answer) return http::Failure(res, answer.error(), http::kStatementFailures);
  http::Success(res, handler::Envelope("Resource uploaded successfully", handler::ToJson(*answer)));
}

}  // namespace handler
