#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "model/submission_requests.h"
#include "repository/course_repository.h"
#include "util/context.h"
#include "util/error.h"

class CourseService {
 public:
  virtual ~CourseService() = default;

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  // {"message": "Course submitted successfully" / "Resource uploaded successfully", "data": ...}.
  virtual Result<http::Json> SubmitCourse(const Context& ctx, int64_t userID, const model::CourseSubmitRequest& req) = 0;
  // resourceType is accepted from the route and not used.
  virtual Result<http::Json> UploadResource(const Context& ctx, int64_t userID, const std::string& courseID,
                                            const std::string& resourceType,
                                            const model::CourseUploadRequest& req) = 0;
};

std::shared_ptr<CourseService> NewCourseService(std::shared_ptr<CourseRepository> courseRepo);
