#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/user.h"
#include "model/submission_requests.h"
#include "repository/course_repository.h"
#include "util/context.h"
#include "util/error.h"

namespace service {

class CourseService final {
 public:
  explicit CourseService(std::shared_ptr<repository::CourseRepository> courseRepo)
      : courseRepo_(std::move(courseRepo)) {}

  // --- Catalogue browsing ---
  // Repository errors pass unchanged.
  Result<model::CoursePage> GetCourses(const Context& ctx, const std::string& semester,
                                       const std::vector<std::string>& categories, const std::string& sort,
                                       int64_t limit, int64_t cursor, const std::string& resourceType);
  Result<model::CourseSearchPage> SearchCourses(const Context& ctx, const std::string& keyword,
                                                const std::vector<std::string>& categories, int64_t limit,
                                                int64_t cursor, const std::string& resourceType);
  // With the caller's own like and collection when the caller is signed in.
  Result<model::CourseDetail> GetCourse(const Context& ctx, const std::string& courseID,
                                        const std::string& resourceType, int64_t userID);
  Result<model::CourseResources> GetResources(const Context& ctx, const std::string& courseID);
  // The stored file's address.
  Result<std::string> DownloadTextbook(const Context& ctx, const std::string& courseID,
                                       const std::string& textbookID);

  // --- Submissions ---
  // The cover is kept as sent, and the resource list is accepted but stored nowhere.
  Result<model::SubmissionAnswer> SubmitCourse(const Context& ctx, int64_t userID,
                                               const model::CourseSubmitRequest& req);
  // resourceType is accepted from the route and not used; neither are the resource's tags.
  Result<model::ResourceUploadAnswer> UploadResource(const Context& ctx, int64_t userID,
                                                     const std::string& courseID, const std::string& resourceType,
                                                     const model::CourseUploadRequest& req);

 private:
  std::shared_ptr<repository::CourseRepository> courseRepo_;
};

}  // namespace service
