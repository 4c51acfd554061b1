#pragma once

#include <memory>

#include "service/course.h"

class courseService final : public CourseService {
 public:
  explicit courseService(std::shared_ptr<CourseRepository> courseRepo) : courseRepo_(std::move(courseRepo)) {}

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  Result<http::Json> SubmitCourse(const Context& ctx, int64_t userID, const model::CourseSubmitRequest& req) override;
  Result<http::Json> UploadResource(const Context& ctx, int64_t userID, const std::string& courseID,
                                    const std::string& resourceType, const model::CourseUploadRequest& req) override;

 private:
  std::shared_ptr<CourseRepository> courseRepo_;
};
