#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "service/project.h"

class ProjectHandler {
 public:
  explicit ProjectHandler(std::shared_ptr<ProjectService> service) : service_(std::move(service)) {}

  // Offers this handler's operations to the route table by name ("ProjectHandler.Operation").
  void Bind(http::HandlerSet& set);

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  void UploadProject(http::Request& req, http::Response& res);
  void UpdateProject(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<ProjectService> service_;
};

std::unique_ptr<ProjectHandler> NewProjectHandler(std::shared_ptr<ProjectService> service);
