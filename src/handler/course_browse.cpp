#include "handler/course.h"
#include "http/query.h"
#include "http/response_helpers.h"

void CourseHandler::GetCourses(http::Request& req, http::Response& res) {
  auto answer = service_->GetCourses(req.Ctx(), req.Query("semester"), req.QueryAll("category"), req.Query("sort"),
                                     http::QueryInt(req, "limit", 10), http::QueryInt(req, "cursor", 0),
                                     req.Query("resourceType"));
  if (!answer) return http::Error(res, 500, answer.error().Text());
  http::Success(res, *answer);
}

void CourseHandler::SearchCourses(http::Request& req, http::Response& res) {
  auto answer = service_->SearchCourses(req.Ctx(), req.Query("keyword"), req.QueryAll("category"),
                                        http::QueryInt(req, "limit", 10), http::QueryInt(req, "cursor", 0),
                                        req.Query("resourceType"));
  if (!answer) return http::Error(res, 500, answer.error().Text());
  http::Success(res, *answer);
}

void CourseHandler::GetCourse(http::Request& req, http::Response& res) {
  auto answer =
      service_->GetCourse(req.Ctx(), std::string(req.Param("courseId")), req.Query("resourceType"), req.UserID());
  if (!answer) return http::Error(res, 404, "Course not found");
  http::Success(res, *answer);
}

void CourseHandler::GetResources(http::Request& req, http::Response& res) {
  auto answer = service_->GetResources(req.Ctx(), std::string(req.Param("courseId")));
  if (!answer) return http::Error(res, 500, answer.error().Text());
  http::Success(res, *answer);
}

void CourseHandler::DownloadTextbook(http::Request& req, http::Response& res) {
  auto answer = service_->DownloadTextbook(req.Ctx(), std::string(req.Param("courseId")),
                                           std::string(req.Param("textbookId")));
  if (!answer) return http::Error(res, 500, answer.error().Text());
  http::Success(res, *answer);
}
