#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "service/project.h"

class ProjectHandler {
 public:
  explicit ProjectHandler(std::shared_ptr<ProjectService> service) : service_(std::move(service)) {}

  // --- Catalogue browsing ---
  void GetProjects(http::Request& req, http::Response& res);
  void SearchProjects(http::Request& req, http::Response& res);
  void GetProject(http::Request& req, http::Response& res);

  // --- Likes, collections, views and comments ---
  void LikeProject(http::Request& req, http::Response& res);
  void UnlikeProject(http::Request& req, http::Response& res);
  void CollectProject(http::Request& req, http::Response& res);
  void UncollectProject(http::Request& req, http::Response& res);
  void AddView(http::Request& req, http::Response& res);
  void GetComments(http::Request& req, http::Response& res);
  void AddComment(http::Request& req, http::Response& res);
  void DeleteComment(http::Request& req, http::Response& res);
  void LikeComment(http::Request& req, http::Response& res);
  void ReplyComment(http::Request& req, http::Response& res);
  void DeleteReply(http::Request& req, http::Response& res);

  // --- Submissions ---
  void UploadProject(http::Request& req, http::Response& res);
  void UpdateProject(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<ProjectService> service_;
};
