#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/database.h"
#include "handler/admin.h"
#include "handler/auth.h"
#include "handler/course.h"
#include "handler/engagement.h"
#include "handler/operations.h"
#include "handler/project.h"
#include "handler/tool.h"
#include "handler/upload.h"
#include "handler/user.h"
#include "http/client_address.h"
#include "http/metrics.h"
#include "http/pipeline.h"
#include "service/auth_throttle.h"
#include "util/http_fetch.h"
#include "util/mailer.h"

namespace server {

// The object graph, built once at start-up and shared read-only by every request.
struct App {
  std::shared_ptr<Database> db;
  std::unique_ptr<handler::AuthHandler> authHandler;
  std::unique_ptr<handler::UserHandler> userHandler;
  std::unique_ptr<handler::ToolHandler> toolHandler;
  std::unique_ptr<handler::CourseHandler> courseHandler;
  std::unique_ptr<handler::ProjectHandler> projectHandler;
  std::unique_ptr<handler::AdminHandler> adminHandler;
  std::unique_ptr<handler::UploadHandler> uploadHandler;
  std::unique_ptr<handler::OperationsHandler> operationsHandler;
  // Likes, collections, views and comments, one handler per kind of object.
  std::unique_ptr<handler::EngagementHandler> toolEngagement;
  std::unique_ptr<handler::EngagementHandler> courseEngagement;
  std::unique_ptr<handler::EngagementHandler> projectEngagement;
  std::shared_ptr<http::RequestMetrics> metrics;
  // Every route of the table on the handlers above, behind the CORS and access steps; declared
  // last, so it goes before the objects it calls.
  std::unique_ptr<const http::Pipeline> pipeline;
};

// What start-up settings decide about the object graph.
struct AppOptions {
  service::AuthLimits authLimits;
  http::TrustedProxies trustedProxies;
  // The database /readyz pings, on a connection of its own; nothing: /readyz answers 503.
  std::optional<db::DsnConfig> readinessDsn;
  std::string metricsToken;
  // Where certify codes are mailed; none when mail is off.
  std::shared_ptr<mail::Mailer> mailer;
  // The key bearer tokens are signed and checked with (JWT_SECRET); empty: no token is issued or
  // accepted.
  std::string jwtSecret;
  // The folder, relative to the working directory, that uploaded and downloaded images are
  // written under and that "/uploads/" is served from.
  std::string uploadsRoot = "uploads";
  // Where image downloads may connect: public addresses only unless IMAGE_FETCH_ALLOW_PRIVATE.
  httpfetch::Destinations imageFetch;
};

// Repositories, then services, then handlers; then the route table on them and the pipeline.
std::unique_ptr<App> BuildApp(std::shared_ptr<Database> db, const AppOptions& options = {});

}  // namespace server
