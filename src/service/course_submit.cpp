/*
 * Turns course submissions into repository records, one record per call.
 */
#include "service/course.h"

namespace service {

Result<model::SubmissionAnswer> CourseService::SubmitCourse(const Context& ctx, int64_t userID,
                                                            const model::CourseSubmitRequest& req) {
  // The record is brace-initialised in this order: Name, Semester, Credit, Teacher, Category,
  // Cover. It has to follow the record's field order. Request fields outside this list are not
  // passed on.
  return courseRepo_->Create(ctx, userID, {req.Name, req.Semester, req.Credit, req.Teacher, req.Category, req.Cover});
}

Result<model::ResourceUploadAnswer> CourseService::UploadResource(const Context& ctx, int64_t userID,
                                                                  const std::string& courseID,
                                                                  [[maybe_unused]] const std::string& resourceType,
                                                                  const model::CourseUploadRequest& req) {
  // Only File, Resource and Description reach the repository. Neither resourceType nor the
  // request's other fields are used.
  return courseRepo_->UploadResource(ctx, userID, courseID, {req.File, req.Resource, req.Description});
}

}  // namespace service
