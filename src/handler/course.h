/*
 * Declares CourseHandler, a thin adapter with one member per route. Each member reads the request,
 * calls the shared CourseService and fills the response.
 */
#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "service/course.h"

namespace handler {

class CourseHandler final {
 public:
  explicit CourseHandler(std::shared_ptr<service::CourseService> service) : service_(std::move(service)) {}

  // --- Catalogue browsing ---
  void GetCourses(http::Request& req, http::Response& res);
  void SearchCourses(http::Request& req, http::Response& res);
  void GetCourse(http::Request& req, http::Response& res);
  void GetResources(http::Request& req, http::Response& res);
  void DownloadTextbook(http::Request& req, http::Response& res);

  // --- Submissions ---
  void SubmitCourse(http::Request& req, http::Response& res);
  void UploadResource(http::Request& req, http::Response& res);

 private:
  // Shared with the creator; every route method calls through it.
  std::shared_ptr<service::CourseService> service_;
};

}  // namespace handler
