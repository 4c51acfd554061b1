#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/catalogue.h"
#include "model/user.h"
#include "model/submission_requests.h"
#include "repository/course_repository.h"
#include "util/context.h"
#include "util/error.h"

namespace service {

class CourseService final {
 public:
  explicit CourseService(std::shared_ptr<CourseRepository> courseRepo) : courseRepo_(std::move(courseRepo)) {}

  // --- Catalogue browsing ---
  // Envelopes: lists under "courses_agg", the detail as a one-element "courses" array, resources
  // under "data", the download under "content"; repository errors pass unchanged.
  Result<http::Json> GetCourses(const Context& ctx, const std::string& semester,
                                const std::vector<std::string>& categories, const std::string& sort,
                                int64_t limit, int64_t cursor, const std::string& resourceType);
  Result<http::Json> SearchCourses(const Context& ctx, const std::string& keyword,
                                   const std::vector<std::string>& categories, int64_t limit, int64_t cursor,
                                   const std::string& resourceType);
  Result<http::Json> GetCourse(const Context& ctx, const std::string& courseID,
                               const std::string& resourceType, int64_t userID);
  Result<http::Json> GetResources(const Context& ctx, const std::string& courseID);
  Result<http::Json> DownloadTextbook(const Context& ctx, const std::string& courseID,
                                      const std::string& textbookID);

  // --- Submissions ---
  Result<model::SubmissionAnswer> SubmitCourse(const Context& ctx, int64_t userID,
                                               const model::CourseSubmitRequest& req);
  // {"message": "Resource uploaded successfully", "data": ...}.
  // resourceType is accepted from the route and not used.
  Result<http::Json> UploadResource(const Context& ctx, int64_t userID, const std::string& courseID,
                                    const std::string& resourceType,
                                    const model::CourseUploadRequest& req);

 private:
  std::shared_ptr<CourseRepository> courseRepo_;
};

}  // namespace service
