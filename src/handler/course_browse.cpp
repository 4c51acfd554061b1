/*
 * Defines the course catalogue read routes. Each reads path and query values, calls the matching
 * CourseService method, and writes either a success envelope or a failure shaped by a FailureRules
 * table. Listings go through ReplyRecord under the "courses_agg" key, while single-course and
 * textbook answers build their envelopes here.
 */
#include "handler/catalogue_json.h"
#include "handler/course.h"
#include "http/query.h"
#include "http/response_helpers.h"

namespace handler {

namespace {

// A missing course gets a fixed message; any other failure is 500 with its text.
constexpr http::FailureRules kCourseDetail{{.kind = ErrorKind::NotFound, .status = 404, .message = "Course not found"}};
// A textbook that is not in the course is answered like any other failure.
constexpr http::FailureRules kTextbookDownload{{ErrorKind::NotFound, 500}};

}  // namespace

void CourseHandler::GetCourses(http::Request& req, http::Response& res) {
  // limit defaults to 10 and cursor to 0 when absent. category may repeat, so
  // ?category=a&category=b passes both values.
  auto answer = service_->GetCourses(req.Ctx(), req.Query("semester"), req.QueryAll("category"), req.Query("sort"),
                                     http::QueryInt(req, "limit", 10), http::QueryInt(req, "cursor", 0),
                                     req.Query("resourceType"));
  handler::ReplyRecord(res, std::move(answer), {}, "courses_agg");
}

void CourseHandler::SearchCourses(http::Request& req, http::Response& res) {
  // Same defaults as GetCourses, but with a keyword instead of semester and sort.
  auto answer = service_->SearchCourses(req.Ctx(), req.Query("keyword"), req.QueryAll("category"),
                                        http::QueryInt(req, "limit", 10), http::QueryInt(req, "cursor", 0),
                                        req.Query("resourceType"));
  handler::ReplyRecord(res, std::move(answer), {}, "courses_agg");
}

void CourseHandler::GetCourse(http::Request& req, http::Response& res) {
  // The caller's user id goes along with the courseId path text and the optional resourceType.
  auto answer =
      service_->GetCourse(req.Ctx(), std::string(req.Param("courseId")), req.Query("resourceType"), req.UserID());
  if (!answer) return http::Failure(res, answer.error(), kCourseDetail);
  // The detail comes as a list of one.
  http::Json courses = http::Json::array();
  courses.push_back(handler::ToJson(std::move(*answer)));
  http::Success(res, handler::Envelope("success", std::move(courses), "courses"));
}

void CourseHandler::GetResources(http::Request& req, http::Response& res) {
  // Uses ReplyRecord's defaults: no failure rules and no result key.
  handler::ReplyRecord(res, service_->GetResources(req.Ctx(), std::string(req.Param("courseId"))));
}

void CourseHandler::DownloadTextbook(http::Request& req, http::Response& res) {
  auto answer = service_->DownloadTextbook(req.Ctx(), std::string(req.Param("courseId")),
                                           std::string(req.Param("textbookId")));
  // Under kTextbookDownload, a NotFound error answers 500 too.
  if (!answer) return http::Failure(res, answer.error(), kTextbookDownload);
  // The textbook comes back under "content" in the envelope.
  http::Success(res, handler::Envelope("success", std::move(*answer), "content"));
}

}  // namespace handler
