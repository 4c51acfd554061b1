/*
 * Declares courseService, a subclass of CourseService whose catalogue and submission methods
 * answer http::Json instead of model types. It keeps its own repository pointer, and the
 * engagement methods defined for courseService call through that pointer.
 */
#pragma once

#include <memory>

#include "service/course.h"

// Marked final, so nothing can derive from it. NewCourseService is what creates it.
class courseService final : public CourseService {
 public:
  // The repository is moved into this class's own courseRepo_.
  explicit courseService(std::shared_ptr<CourseRepository> courseRepo) : courseRepo_(std::move(courseRepo)) {}

  // --- Catalogue browsing ---
  Result<http::Json> GetCourses(const Context& ctx, const std::string& semester,
                                const std::vector<std::string>& categories, const std::string& sort, int64_t limit,
                                int64_t cursor, const std::string& resourceType) override;
  Result<http::Json> SearchCourses(const Context& ctx, const std::string& keyword,
                                   const std::vector<std::string>& categories, int64_t limit, int64_t cursor,
                                   const std::string& resourceType) override;
  Result<http::Json> GetCourse(const Context& ctx, const std::string& courseID, const std::string& resourceType,
                               int64_t userID) override;
  Result<http::Json> GetResources(const Context& ctx, const std::string& courseID) override;
  Result<http::Json> DownloadTextbook(const Context& ctx, const std::string& courseID,
                                      const std::string& textbookID) override;

  // --- Submissions ---
  Result<http::Json> SubmitCourse(const Context& ctx, int64_t userID, const model::CourseSubmitRequest& req) override;
  Result<http::Json> UploadResource(const Context& ctx, int64_t userID, const std::string& courseID,
                                    const std::string& resourceType, const model::CourseUploadRequest& req) override;

 private:
  // The member that courseService's engagement methods call through.
  std::shared_ptr<CourseRepository> courseRepo_;
};
