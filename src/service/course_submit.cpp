#include "service/course.h"

namespace service {

Result<model::SubmissionAnswer> CourseService::SubmitCourse(const Context& ctx, int64_t userID,
                                                            const model::CourseSubmitRequest& req) {
  // The cover is kept as sent, and the resource list is accepted but stored nowhere.
  http::Json data;
  data["name"] = req.Name;
  data["semester"] = req.Semester;
  data["credit"] = req.Credit;
  data["teacher"] = req.Teacher;
  data["category"] = req.Category;
  data["cover"] = req.Cover;
  data["resources"] = req.Resources;
  return courseRepo_->Create(ctx, userID, data);
}

Result<http::Json> CourseService::UploadResource(const Context& ctx, int64_t userID, const std::string& courseID,
                                                 [[maybe_unused]] const std::string& resourceType,
                                                 const model::CourseUploadRequest& req) {
  http::Json data;
  data["file"] = req.File;
  data["resource"] = req.Resource;
  data["description"] = req.Description;
  data["tags"] = req.Tags;
  auto uploaded = courseRepo_->UploadResource(ctx, userID, courseID, data);
  if (!uploaded) return Fail(uploaded.error());
  http::Json answer;
  answer["message"] = "Resource uploaded successfully";
  answer["data"] = std::move(*uploaded);
  return answer;
}

}  // namespace service
