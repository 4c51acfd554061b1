#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "service/course.h"

class CourseHandler {
 public:
  explicit CourseHandler(std::shared_ptr<CourseService> service) : service_(std::move(service)) {}

  // Offers this handler's operations to the route table by name ("CourseHandler.Operation").
  void Bind(http::HandlerSet& set);

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  void SubmitCourse(http::Request& req, http::Response& res);
  void UploadResource(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<CourseService> service_;
};

std::unique_ptr<CourseHandler> NewCourseHandler(std::shared_ptr<CourseService> service);
