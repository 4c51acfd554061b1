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
  // Envelopes: lists under "courses_agg", the detail as a one-element "courses" array, resources
  // under "data", the download under "content"; repository errors pass unchanged.
  virtual Result<http::Json> GetCourses(const Context& ctx, const std::string& semester,
                                        const std::vector<std::string>& categories, const std::string& sort,
                                        int64_t limit, int64_t cursor, const std::string& resourceType) = 0;
  virtual Result<http::Json> SearchCourses(const Context& ctx, const std::string& keyword,
                                           const std::vector<std::string>& categories, int64_t limit, int64_t cursor,
                                           const std::string& resourceType) = 0;
  virtual Result<http::Json> GetCourse(const Context& ctx, const std::string& courseID,
                                       const std::string& resourceType, int64_t userID) = 0;
  virtual Result<http::Json> GetResources(const Context& ctx, const std::string& courseID) = 0;
  virtual Result<http::Json> DownloadTextbook(const Context& ctx, const std::string& courseID,
                                              const std::string& textbookID) = 0;

  // --- Submissions ---
  // {"message": "Course submitted successfully" / "Resource uploaded successfully", "data": ...}.
  virtual Result<http::Json> SubmitCourse(const Context& ctx, int64_t userID, const model::CourseSubmitRequest& req) = 0;
  // resourceType is accepted from the route and not used.
  virtual Result<http::Json> UploadResource(const Context& ctx, int64_t userID, const std::string& courseID,
                                            const std::string& resourceType,
                                            const model::CourseUploadRequest& req) = 0;
};

std::shared_ptr<CourseService> NewCourseService(std::shared_ptr<CourseRepository> courseRepo);
