/*
 * Answers the catalogue reads by handing each call straight to the course repository, so paging,
 * filtering and errors are all the repository's. The resourceType argument is dropped in every
 * method that takes it. GetCourse is the one method that adds data: after the lookup it fills in
 * the caller's like and collection flags.
 */
#include "service/course.h"

namespace service {

Result<model::CoursePage> CourseService::GetCourses(const Context& ctx, const std::string& semester,
                                                    const std::vector<std::string>& categories,
                                                    const std::string& sort, int64_t limit, int64_t cursor,
                                                    [[maybe_unused]] const std::string& resourceType) {
  // Limit and cursor reach the repository exactly as given, with no clamping here.
  return courseRepo_->GetCourses(ctx, semester, categories, sort, limit, cursor);
}

Result<model::CourseSearchPage> CourseService::SearchCourses(const Context& ctx, const std::string& keyword,
                                                             const std::vector<std::string>& categories,
                                                             int64_t limit, int64_t cursor,
                                                             [[maybe_unused]] const std::string& resourceType) {
  return courseRepo_->Search(ctx, keyword, categories, limit, cursor);
}

Result<model::CourseDetail> CourseService::GetCourse(const Context& ctx, const std::string& courseID,
                                                     [[maybe_unused]] const std::string& resourceType,
                                                     int64_t userID) {
  auto course = courseRepo_->GetByID(ctx, courseID);
  // A failed lookup returns at once, so no like or collection query is made for a course that
  // could not be read.
  if (!course) return std::unexpected(course.error());
  // The caller's own flags; a failed check just leaves the flag unset.
  if (userID > 0) {
    course->isLiked = courseRepo_->CheckUserLike(ctx, userID, courseID).value_or(false);
    course->isCollected = courseRepo_->CheckUserCollect(ctx, userID, courseID).value_or(false);
  }
  return course;
}

// Passed through unchanged, including the repository's error.
Result<model::CourseResources> CourseService::GetResources(const Context& ctx, const std::string& courseID) {
  return courseRepo_->GetResources(ctx, courseID);
}

Result<std::string> CourseService::DownloadTextbook(const Context& ctx, const std::string& courseID,
                                                    const std::string& textbookID) {
  return courseRepo_->DownloadTextbook(ctx, courseID, textbookID);
}

}  // namespace service
