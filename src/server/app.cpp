/*
 * Assembles the server's object graph in one pass: repositories over the shared database, services
 * over them, handlers over the services, then a router from the route table and the request
 * pipeline around it. Objects with several users, such as the repositories, image store, token
 * signer, account guard and metrics, are shared pointers, while App alone owns each handler. The
 * router receives raw pointers to App's handlers, so those handlers must outlive the pipeline.
 */
#include "server/app.h"

#include "http/jwt.h"
#include "middleware/auth.h"
#include "middleware/cors.h"
#include "repository/course_repository.h"
#include "repository/engagement.h"
#include "repository/project_repository.h"
#include "repository/tool_repository.h"
#include "repository/user_repository.h"
#include "server/route_table.h"
#include "service/admin.h"
#include "service/auth.h"
#include "service/course.h"
#include "service/engagement.h"
#include "service/project.h"
#include "service/tool.h"
#include "service/user.h"
#include "util/image.h"

namespace server {

std::unique_ptr<App> BuildApp(std::shared_ptr<Database> db, const AppOptions& options) {
  auto app = std::make_unique<App>();
  app->db = db;

  // All four repositories share one database handle; toolRepo also feeds the user and admin
  // services and the tool view reader below.
  auto userRepo = std::make_shared<repository::UserRepository>(db);
  auto toolRepo = std::make_shared<repository::ToolRepository>(db);
  auto courseRepo = std::make_shared<repository::CourseRepository>(db);
  auto projectRepo = std::make_shared<repository::ProjectRepository>(db);

  // The uploads folder is named once: the image store writes under it and the pipeline serves it.
  auto images = std::make_shared<const utils::ImageStore>(options.uploadsRoot, options.imageFetch);

  auto authService = std::make_shared<service::AuthService>(userRepo, options.mailer);
  auto userService = std::make_shared<service::UserService>(userRepo, toolRepo, projectRepo);
  auto toolService = std::make_shared<service::ToolService>(toolRepo, images);
  auto courseService = std::make_shared<service::CourseService>(courseRepo);
  auto projectService = std::make_shared<service::ProjectService>(projectRepo);
  auto adminService = std::make_shared<service::AdminService>(toolRepo, courseRepo, projectRepo);

  // AuthHandler issues tokens with this signer and the pipeline's AccessCheck verifies them with
  // it, so both always use options.jwtSecret.
  auto tokens = std::make_shared<const TokenSigner>(options.jwtSecret);
  // One guard, holding one AuthThrottle, goes to both the auth and user handlers, so both consult
  // the same throttle instance.
  auto accountGuard = std::make_shared<const handler::AccountGuard>(
      std::make_shared<service::AuthThrottle>(options.authLimits), options.trustedProxies);
  app->authHandler = std::make_unique<handler::AuthHandler>(authService, accountGuard, tokens);
  app->userHandler = std::make_unique<handler::UserHandler>(userService, accountGuard);
  app->toolHandler = std::make_unique<handler::ToolHandler>(toolService);
  app->courseHandler = std::make_unique<handler::CourseHandler>(courseService);
  app->projectHandler = std::make_unique<handler::ProjectHandler>(projectService);
  app->adminHandler = std::make_unique<handler::AdminHandler>(adminService);
  app->uploadHandler = std::make_unique<handler::UploadHandler>(images);

  // One engagement module per kind. A tool's view answers the views its detail read would show.
  auto engagement = [&db](const repository::engagement::Kind& kind, service::ViewsReader views = {}) {
    // Each call builds its own EngagementRepository for the given kind; db is captured by
    // reference, and the lambda is only called inside this function.
    auto repo = std::make_shared<repository::EngagementRepository>(db, kind);
    return std::make_unique<handler::EngagementHandler>(
        std::make_shared<service::EngagementService>(std::move(repo), std::move(views)));
  };
  // Only tools get a views reader, answered by toolRepo->GetViews; courses and projects keep the
  // default-constructed ViewsReader.
  app->toolEngagement = engagement(repository::engagement::kTool, [toolRepo](const Context& ctx, std::string_view id) {
    return toolRepo->GetViews(ctx, std::string(id));
  });
  app->courseEngagement = engagement(repository::engagement::kCourse);
  app->projectEngagement = engagement(repository::engagement::kProject);

  // Route ids are rows of the table, so the metrics can keep a slot per route from the start.
  std::vector<http::RequestMetrics::Route> metricRoutes;
  // Slots follow table order, so slot i belongs to the route that MakeRouter registers with id i.
  for (const auto& route : RouteTable()) metricRoutes.push_back({std::string(route.method), std::string(route.path)});
  app->metrics = std::make_shared<http::RequestMetrics>(std::move(metricRoutes));
  // Without readinessDsn the probe is null, and /readyz then answers 503.
  app->operationsHandler = std::make_unique<handler::OperationsHandler>(handler::OperationsHandler::Options{
      .db = db,
      .probe = options.readinessDsn ? std::make_shared<db::ReadinessProbe>(*options.readinessDsn) : nullptr,
      .metrics = app->metrics,
      .trustedProxies = options.trustedProxies,
      .metricsToken = options.metricsToken,
  });

  // Handlers holds non-owning pointers; ownership of every handler stays with App.
  auto router = MakeRouter(Handlers{app->authHandler.get(), app->userHandler.get(), app->toolHandler.get(),
                                    app->courseHandler.get(), app->projectHandler.get(), app->adminHandler.get(),
                                    app->uploadHandler.get(), app->operationsHandler.get(),
                                    EngagementHandlers{app->toolEngagement.get(), app->courseEngagement.get(),
                                                       app->projectEngagement.get()}});
  // The access step checks tokens with the same signer AuthHandler issues them with; the uploads
  // folder given here is the one the image store writes under.
  app->pipeline = std::make_unique<const http::Pipeline>(
      std::move(router), http::PipelineSteps{.cors = middleware::CORS, .admit = middleware::AccessCheck(tokens)},
      options.uploadsRoot, app->metrics);
  return app;
}

}  // namespace server
