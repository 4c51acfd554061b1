#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/database.h"
#include "handler/admin.h"
#include "handler/auth.h"
#include "handler/course.h"
#include "handler/operations.h"
#include "handler/project.h"
#include "handler/tool.h"
#include "handler/upload.h"
#include "handler/user.h"
#include "http/client_address.h"
#include "http/router.h"
#include "service/auth_throttle.h"
#include "util/mailer.h"

namespace server {

// The object graph, built once at start-up and shared read-only by every request.
struct App {
  std::shared_ptr<Database> db;
  std::unique_ptr<AuthHandler> authHandler;
  std::unique_ptr<UserHandler> userHandler;
  std::unique_ptr<ToolHandler> toolHandler;
  std::unique_ptr<CourseHandler> courseHandler;
  std::unique_ptr<ProjectHandler> projectHandler;
  std::unique_ptr<AdminHandler> adminHandler;
  std::unique_ptr<UploadHandler> uploadHandler;
  std::unique_ptr<OperationsHandler> operationsHandler;
  std::shared_ptr<http::RequestMetrics> metrics;
  http::Router router;
};

// What start-up settings decide about the object graph.
struct AppOptions {
  AuthLimits authLimits;
  http::TrustedProxies trustedProxies;
  // The database /readyz pings, on a connection of its own; nothing: /readyz answers 503.
  std::optional<db::DsnConfig> readinessDsn;
  std::string metricsToken;
  // Where certify codes are mailed; none when mail is off.
  std::shared_ptr<mail::Mailer> mailer;
};

// Repositories, then services, then handlers; then every route of the table whose handler exists.
std::unique_ptr<App> BuildApp(std::shared_ptr<Database> db, const AppOptions& options = {});

}  // namespace server
