#include "handler/course.h"
#include "http/query.h"
#include "http/response_helpers.h"

namespace {

// A missing course gets a fixed message; any other failure is 500 with its text.
constexpr http::FailureRules kCourseDetail{{.kind = ErrorKind::NotFound, .status = 404, .message = "Course not found"}};
// A textbook that is not in the course is answered like any other failure.
constexpr http::FailureRules kTextbookDownload{{ErrorKind::NotFound, 500}};

}  // namespace

void CourseHandler::GetCourses(http::Request& req, http::Response& res) {
  auto answer = service_->GetCourses(req.Ctx(), req.Query("semester"), req.QueryAll("category"), req.Query("sort"),
                                     http::QueryInt(req, "limit", 10), http::QueryInt(req, "cursor", 0),
                                     req.Query("resourceType"));
  http::Reply(res, answer);
}

void CourseHandler::SearchCourses(http::Request& req, http::Response& res) {
  auto answer = service_->SearchCourses(req.Ctx(), req.Query("keyword"), req.QueryAll("category"),
                                        http::QueryInt(req, "limit", 10), http::QueryInt(req, "cursor", 0),
                                        req.Query("resourceType"));
  http::Reply(res, answer);
}

void CourseHandler::GetCourse(http::Request& req, http::Response& res) {
  auto answer =
      service_->GetCourse(req.Ctx(), std::string(req.Param("courseId")), req.Query("resourceType"), req.UserID());
  http::Reply(res, answer, kCourseDetail);
}

void CourseHandler::GetResources(http::Request& req, http::Response& res) {
  auto answer = service_->GetResources(req.Ctx(), std::string(req.Param("courseId")));
  http::Reply(res, answer);
}

void CourseHandler::DownloadTextbook(http::Request& req, http::Response& res) {
  auto answer = service_->DownloadTextbook(req.Ctx(), std::string(req.Param("courseId")),
                                           std::string(req.Param("textbookId")));
  http::Reply(res, answer, kTextbookDownload);
}
