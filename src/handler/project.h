/*
 * Declares ProjectHandler, which keeps a shared ProjectService and turns each HTTP request into
 * one service call, writing the outcome to the response.
 */
#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "service/project.h"

namespace handler {

class ProjectHandler final {
 public:
  explicit ProjectHandler(std::shared_ptr<service::ProjectService> service) : service_(std::move(service)) {}

  // --- Catalogue browsing ---
  void GetProjects(http::Request& req, http::Response& res);
  void SearchProjects(http::Request& req, http::Response& res);
  void GetProject(http::Request& req, http::Response& res);

  // --- Submissions ---
  void UploadProject(http::Request& req, http::Response& res);
  void UpdateProject(http::Request& req, http::Response& res);

 private:
  // Shared with every other holder of the service; every method forwards its work through this
  // pointer.
  std::shared_ptr<service::ProjectService> service_;
};

}  // namespace handler
