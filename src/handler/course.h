#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "service/course.h"

class CourseHandler {
 public:
  explicit CourseHandler(std::shared_ptr<CourseService> service) : service_(std::move(service)) {}

  // --- Catalogue browsing ---
  void GetCourses(http::Request& req, http::Response& res);
  void SearchCourses(http::Request& req, http::Response& res);
  void GetCourse(http::Request& req, http::Response& res);
  void GetResources(http::Request& req, http::Response& res);
  void DownloadTextbook(http::Request& req, http::Response& res);

  // --- Likes, collections, views and comments ---
  void LikeCourse(http::Request& req, http::Response& res);
  void UnlikeCourse(http::Request& req, http::Response& res);
  void CollectCourse(http::Request& req, http::Response& res);
  void UncollectCourse(http::Request& req, http::Response& res);
  void AddView(http::Request& req, http::Response& res);
  void GetComments(http::Request& req, http::Response& res);
  void AddComment(http::Request& req, http::Response& res);
  void DeleteComment(http::Request& req, http::Response& res);
  void LikeComment(http::Request& req, http::Response& res);
  void ReplyComment(http::Request& req, http::Response& res);
  void DeleteReply(http::Request& req, http::Response& res);

  // --- Submissions ---
  void SubmitCourse(http::Request& req, http::Response& res);
  void UploadResource(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<CourseService> service_;
};
