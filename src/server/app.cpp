#include "server/app.h"

#include "handler/openapi.h"
#include "repository/course_repository.h"
#include "repository/project_repository.h"
#include "repository/tool_repository.h"
#include "repository/user_repository.h"
#include "server/route_table.h"
#include "service/admin.h"
#include "service/auth.h"
#include "service/course.h"
#include "service/project.h"
#include "service/tool.h"
#include "service/user.h"

namespace server {

std::unique_ptr<App> BuildApp(std::shared_ptr<Database> db, const AppOptions& options) {
  auto app = std::make_unique<App>();
  app->db = db;

  auto userRepo = NewUserRepository(db);
  auto toolRepo = NewToolRepository(db);
  auto courseRepo = NewCourseRepository(db);
  auto projectRepo = NewProjectRepository(db);

  auto authService = NewAuthService(userRepo, options.mailer);
  auto userService = NewUserService(userRepo, toolRepo, projectRepo);
  auto toolService = NewToolService(toolRepo);
  auto courseService = NewCourseService(courseRepo);
  auto projectService = NewProjectService(projectRepo);
  auto adminService = NewAdminService(toolRepo, courseRepo, projectRepo);

  auto accountGuard = std::make_shared<const AccountGuard>(std::make_shared<AuthThrottle>(options.authLimits),
                                                           options.trustedProxies);
  app->authHandler = NewAuthHandler(authService, accountGuard);
  app->userHandler = NewUserHandler(userService, accountGuard);
  app->toolHandler = NewToolHandler(toolService);
  app->courseHandler = NewCourseHandler(courseService);
  app->projectHandler = NewProjectHandler(projectService);
  app->adminHandler = NewAdminHandler(adminService);
  app->uploadHandler = std::make_unique<UploadHandler>();

  http::HandlerSet handlers;
  app->authHandler->Bind(handlers);
  app->userHandler->Bind(handlers);
  app->toolHandler->Bind(handlers);
  app->courseHandler->Bind(handlers);
  app->projectHandler->Bind(handlers);
  app->adminHandler->Bind(handlers);
  app->uploadHandler->Bind(handlers);
  handlers.Add("OpenApiHandler.GetDocument", ServeOpenApiDocument);

  // Route ids are rows of the table, so the metrics can keep a slot per route from the start.
  std::vector<http::RequestMetrics::Route> metricRoutes;
  for (const auto& route : RouteTable()) metricRoutes.push_back({std::string(route.method), std::string(route.path)});
  app->metrics = std::make_shared<http::RequestMetrics>(std::move(metricRoutes));
  app->operationsHandler = std::make_unique<OperationsHandler>(OperationsHandler::Options{
      .db = db,
      .probe = options.readinessDsn ? std::make_shared<db::ReadinessProbe>(*options.readinessDsn) : nullptr,
      .metrics = app->metrics,
      .trustedProxies = options.trustedProxies,
      .metricsToken = options.metricsToken,
  });
  app->operationsHandler->Bind(handlers);

  for (size_t i = 0; i < RouteTable().size(); ++i) {
    const auto& route = RouteTable()[i];
    if (const auto* handler = handlers.Find(route.operation)) {
      app->router.Add(route.method, route.path, route.access, *handler, route.maxBody, static_cast<int>(i), route.runs);
    }
  }
  return app;
}

}  // namespace server
