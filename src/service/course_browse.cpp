#include "service/browse_common.h"
#include "service/course.h"

namespace service {

Result<http::Json> CourseService::GetCourses(const Context& ctx, const std::string& semester,
                                             const std::vector<std::string>& categories, const std::string& sort,
                                             int64_t limit, int64_t cursor,
                                             [[maybe_unused]] const std::string& resourceType) {
  auto list = courseRepo_->GetCourses(ctx, semester, categories, sort, limit, cursor);
  if (!list) return std::unexpected(list.error());
  return browse::Envelope("courses_agg", std::move(*list));
}

Result<http::Json> CourseService::SearchCourses(const Context& ctx, const std::string& keyword,
                                                const std::vector<std::string>& categories, int64_t limit,
                                                int64_t cursor, [[maybe_unused]] const std::string& resourceType) {
  auto list = courseRepo_->Search(ctx, keyword, categories, limit, cursor);
  if (!list) return std::unexpected(list.error());
  return browse::Envelope("courses_agg", std::move(*list));
}

Result<http::Json> CourseService::GetCourse(const Context& ctx, const std::string& courseID,
                                            [[maybe_unused]] const std::string& resourceType, int64_t userID) {
  auto course = courseRepo_->GetByID(ctx, courseID);
  if (!course) return std::unexpected(course.error());
  // The caller's own flags; a failed check just leaves the flag unset.
  if (userID > 0) {
    (*course)["isliked"] = courseRepo_->CheckUserLike(ctx, userID, courseID).value_or(false);
    (*course)["iscollected"] = courseRepo_->CheckUserCollect(ctx, userID, courseID).value_or(false);
  }
  http::Json courses = http::Json::array();
  courses.push_back(std::move(*course));
  return browse::Envelope("courses", std::move(courses));
}

Result<http::Json> CourseService::GetResources(const Context& ctx, const std::string& courseID) {
  auto resources = courseRepo_->GetResources(ctx, courseID);
  if (!resources) return std::unexpected(resources.error());
  return browse::Envelope("data", std::move(*resources));
}

Result<http::Json> CourseService::DownloadTextbook(const Context& ctx, const std::string& courseID,
                                                   const std::string& textbookID) {
  auto location = courseRepo_->DownloadTextbook(ctx, courseID, textbookID);
  if (!location) return std::unexpected(location.error());
  return browse::Envelope("content", std::move(*location));
}

}  // namespace service
