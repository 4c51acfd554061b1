#include "handler/course.h"

#include "http/response_helpers.h"

std::unique_ptr<CourseHandler> NewCourseHandler(std::shared_ptr<CourseService> service) {
  return std::make_unique<CourseHandler>(std::move(service));
}

void CourseHandler::Bind([[maybe_unused]] http::HandlerSet& set) {
  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  set.Add("CourseHandler.SubmitCourse", this, &CourseHandler::SubmitCourse);
  set.Add("CourseHandler.UploadResource", this, &CourseHandler::UploadResource);
}
