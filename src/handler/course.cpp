/*
 * Builds a CourseHandler around a shared CourseService and registers its routes in an
 * http::HandlerSet. Each route's name is "CourseHandler." followed by the member's name, and it is
 * paired with this handler and the member to call. The routes fall into catalogue reads, per-user
 * engagement and submissions. The members they call are defined in the sibling course_*.cpp files.
 */
#include "handler/course.h"

#include "http/response_helpers.h"

// The handler takes shared ownership of the service through the moved pointer.
std::unique_ptr<CourseHandler> NewCourseHandler(std::shared_ptr<CourseService> service) {
  return std::make_unique<CourseHandler>(std::move(service));
}

// Each Add pairs a route name with this object and a member pointer. The set can only call back
// into a handler that is still alive.
void CourseHandler::Bind([[maybe_unused]] http::HandlerSet& set) {
  // --- Catalogue browsing ---
  set.Add("CourseHandler.GetCourses", this, &CourseHandler::GetCourses);
  set.Add("CourseHandler.SearchCourses", this, &CourseHandler::SearchCourses);
  set.Add("CourseHandler.GetCourse", this, &CourseHandler::GetCourse);
  set.Add("CourseHandler.GetResources", this, &CourseHandler::GetResources);
  set.Add("CourseHandler.DownloadTextbook", this, &CourseHandler::DownloadTextbook);

  // --- Likes, collections, views and comments ---
  set.Add("CourseHandler.LikeCourse", this, &CourseHandler::LikeCourse);
  set.Add("CourseHandler.UnlikeCourse", this, &CourseHandler::UnlikeCourse);
  set.Add("CourseHandler.CollectCourse", this, &CourseHandler::CollectCourse);
  set.Add("CourseHandler.UncollectCourse", this, &CourseHandler::UncollectCourse);
  set.Add("CourseHandler.AddView", this, &CourseHandler::AddView);
  set.Add("CourseHandler.GetComments", this, &CourseHandler::GetComments);
  set.Add("CourseHandler.AddComment", this, &CourseHandler::AddComment);
  set.Add("CourseHandler.DeleteComment", this, &CourseHandler::DeleteComment);
  set.Add("CourseHandler.LikeComment", this, &CourseHandler::LikeComment);
  set.Add("CourseHandler.ReplyComment", this, &CourseHandler::ReplyComment);
  set.Add("CourseHandler.DeleteReply", this, &CourseHandler::DeleteReply);

  // --- Submissions ---
  set.Add("CourseHandler.SubmitCourse", this, &CourseHandler::SubmitCourse);
  set.Add("CourseHandler.UploadResource", this, &CourseHandler::UploadResource);
}
