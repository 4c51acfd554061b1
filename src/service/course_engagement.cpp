/*
 * Defines courseService's likes, collections, views and comments. Each method calls the matching
 * course repository method and turns its Result into the JSON answer with
 * engagement::AnswerResult, so a repository error passes on as the failure. AddView and
 * DeleteComment build their answers here instead. AddView wraps the new view count with ViewData,
 * and DeleteComment answers a fixed message once the delete succeeds.
 */
#include "repository/engagement.h"
#include "service/course_internal.h"
#include "service/engagement.h"

Result<http::Json> courseService::LikeCourse(const Context& ctx, int64_t userID, std::string_view courseID) {
  // AnswerResult receives the repository Result as a whole, so this method adds no check of its
  // own.
  return engagement::AnswerResult(courseRepo_->LikeCourse(ctx, userID, courseID));
}

Result<http::Json> courseService::UnlikeCourse(const Context& ctx, int64_t userID, std::string_view courseID) {
  return engagement::AnswerResult(courseRepo_->UnlikeCourse(ctx, userID, courseID));
}

Result<http::Json> courseService::CollectCourse(const Context& ctx, int64_t userID, std::string_view courseID) {
  return engagement::AnswerResult(courseRepo_->CollectCourse(ctx, userID, courseID));
}

Result<http::Json> courseService::UncollectCourse(const Context& ctx, int64_t userID, std::string_view courseID) {
  return engagement::AnswerResult(courseRepo_->UncollectCourse(ctx, userID, courseID));
}

Result<http::Json> courseService::AddView(const Context& ctx, std::string_view courseID) {
  // The repository both counts the view and returns the new total, so no second read is made.
  auto views = courseRepo_->AddView(ctx, courseID);
  if (!views) return Fail(views.error());
  return engagement::Answer(engagement::ViewData(*views));
}

Result<http::Json> courseService::GetComments(const Context& ctx, std::string_view courseID, int64_t cursor,
                                              int64_t limit) {
  return engagement::AnswerResult(courseRepo_->GetComments(ctx, courseID, cursor, limit));
}

Result<http::Json> courseService::AddComment(const Context& ctx, int64_t userID, std::string_view courseID,
                                             std::string_view content) {
  return engagement::AnswerResult(courseRepo_->AddComment(ctx, userID, courseID, content));
}

Result<http::Json> courseService::DeleteComment(const Context& ctx, int64_t userID, std::string_view courseID,
                                                std::string_view commentID) {
  // Only the success of the delete matters here; on failure its error goes out through Fail.
  if (auto done = courseRepo_->DeleteComment(ctx, userID, courseID, commentID); !done) return Fail(done.error());
  return engagement::Answer(http::Json{{"message", "Comment deleted successfully"}});
}

Result<http::Json> courseService::ReplyComment(const Context& ctx, int64_t userID, std::string_view courseID,
                                               std::string_view commentID, std::string_view content) {
  return engagement::AnswerResult(courseRepo_->ReplyComment(ctx, userID, courseID, commentID, content));
}

Result<http::Json> courseService::DeleteReply(const Context& ctx, int64_t userID, std::string_view courseID,
                                              std::string_view commentID) {
  return engagement::AnswerResult(courseRepo_->DeleteReply(ctx, userID, courseID, commentID));
}

// The course id is passed along with the comment id, and the repository is the one that uses it.
Result<http::Json> courseService::LikeComment(const Context& ctx, int64_t userID, std::string_view courseID,
                                              std::string_view commentID) {
  return engagement::AnswerResult(courseRepo_->LikeComment(ctx, userID, courseID, commentID));
}
