/*
 * Defines the course engagement routes. Each takes the course id from the courseId path parameter
 * and calls the CourseService. User-bound actions also pass the caller's user id, and comment
 * actions pass the commentId text. The service returns ready JSON, and engagement_routes::Answer
 * writes it as 200 or any error as 500. Bodies for new comments and replies come from
 * engagement_routes::BindContent.
 */
#include "handler/engagement_routes.h"
#include "handler/course.h"
#include "http/query.h"

using engagement_routes::Answer;

namespace {

// Every course engagement route names its path parameter courseId.
std::string_view Id(const http::Request& req) { return req.Param("courseId"); }

}  // namespace

void CourseHandler::LikeCourse(http::Request& req, http::Response& res) {
  Answer(res, service_->LikeCourse(req.Ctx(), req.UserID(), Id(req)));
}

void CourseHandler::UnlikeCourse(http::Request& req, http::Response& res) {
  Answer(res, service_->UnlikeCourse(req.Ctx(), req.UserID(), Id(req)));
}

void CourseHandler::CollectCourse(http::Request& req, http::Response& res) {
  Answer(res, service_->CollectCourse(req.Ctx(), req.UserID(), Id(req)));
}

void CourseHandler::UncollectCourse(http::Request& req, http::Response& res) {
  Answer(res, service_->UncollectCourse(req.Ctx(), req.UserID(), Id(req)));
}

void CourseHandler::AddView(http::Request& req, http::Response& res) {
  // Views are recorded without the caller's user id.
  Answer(res, service_->AddView(req.Ctx(), Id(req)));
}

void CourseHandler::GetComments(http::Request& req, http::Response& res) {
  // Comment pages default to cursor 0 and limit 20.
  Answer(res, service_->GetComments(req.Ctx(), Id(req), http::QueryInt(req, "cursor", 0),
                                    http::QueryInt(req, "limit", 20)));
}

void CourseHandler::AddComment(http::Request& req, http::Response& res) {
  // On a bad body BindContent has already written the 400, so the method only returns.
  auto content = engagement_routes::BindContent(req, res);
  if (!content) return;
  Answer(res, service_->AddComment(req.Ctx(), req.UserID(), Id(req), *content));
}

void CourseHandler::DeleteComment(http::Request& req, http::Response& res) {
  // The comment id is passed as its path text, unparsed.
  Answer(res, service_->DeleteComment(req.Ctx(), req.UserID(), Id(req), req.Param("commentId")));
}

void CourseHandler::LikeComment(http::Request& req, http::Response& res) {
  Answer(res, service_->LikeComment(req.Ctx(), req.UserID(), Id(req), req.Param("commentId")));
}

void CourseHandler::ReplyComment(http::Request& req, http::Response& res) {
  auto content = engagement_routes::BindContent(req, res);
  if (!content) return;
  Answer(res, service_->ReplyComment(req.Ctx(), req.UserID(), Id(req), req.Param("commentId"), *content));
}

void CourseHandler::DeleteReply(http::Request& req, http::Response& res) {
  Answer(res, service_->DeleteReply(req.Ctx(), req.UserID(), Id(req), req.Param("commentId")));
}
