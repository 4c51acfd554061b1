#include "server/route_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "handler/admin.h"
#include "handler/auth.h"
#include "handler/course.h"
#include "handler/engagement.h"
#include "handler/operations.h"
#include "handler/project.h"
#include "handler/tool.h"
#include "handler/upload.h"
#include "handler/user.h"
#include "support/route_paths.h"

namespace {

using testing_support::SamplePath;

// An engagement handler of one kind on a module without a database.
handler::EngagementHandler Engagement(const repository::engagement::Kind& kind) {
  return handler::EngagementHandler(std::make_shared<service::EngagementService>(
      std::make_shared<repository::EngagementRepository>(nullptr, kind)));
}

// Handler objects without services: enough to wire the table, and to run the routes that need none.
struct Objects {
  handler::AuthHandler auth{nullptr, nullptr, nullptr};
  handler::UserHandler user{nullptr, nullptr};
  handler::ToolHandler tool{nullptr};
  handler::CourseHandler course{nullptr};
  handler::ProjectHandler project{nullptr};
  handler::AdminHandler admin{nullptr};
  handler::UploadHandler upload{nullptr};
  handler::OperationsHandler operations{handler::OperationsHandler::Options{}};
  handler::EngagementHandler toolEngagement = Engagement(repository::engagement::kTool);
  handler::EngagementHandler courseEngagement = Engagement(repository::engagement::kCourse);
  handler::EngagementHandler projectEngagement = Engagement(repository::engagement::kProject);

  server::Handlers Handlers() {
    return {&auth,   &user,       &tool, &course, &project, &admin, &upload, &operations,
            server::EngagementHandlers{&toolEngagement, &courseEngagement, &projectEngagement}};
  }
};

// Each row is served as written: its row as id, its access rule, where it runs and its body limit.
TEST(RouteTable, EveryRowIsWiredWithItsOwnFields) {
  Objects objects;
  const auto router = server::MakeRouter(objects.Handlers());
  const auto& table = server::RouteTable();
  EXPECT_EQ(router.Size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& route = table[i];
    const std::string path = SamplePath(route.path);
    SCOPED_TRACE(std::to_string(route.number) + " " + std::string(route.method) + " " + path);
    EXPECT_EQ(route.number, static_cast<int>(i) + 1);
    auto match = router.Find(route.method, path);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->id, static_cast<int>(i));
    EXPECT_EQ(match->access, route.access);
    EXPECT_EQ(match->runs, route.runs);
    EXPECT_EQ(router.BodyLimit(route.method, path), route.maxBody);
    ASSERT_NE(match->handler, nullptr);
    EXPECT_TRUE(*match->handler);
  }
}

// A row's handler runs on the object of its class: the probes and the reference answer here.
TEST(RouteTable, HandlersRunOnTheirObjects) {
  Objects objects;
  const auto router = server::MakeRouter(objects.Handlers());
  struct Case {
    std::string_view path;
    int status;
    std::string_view bodyStart;
  };
  const Case cases[] = {
      {"/healthz", 200, R"({"status":"ok"})"},
      {"/readyz", 503, R"({"message":"database not ready")"},
      {"/openapi.json", 200, R"({"openapi":)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto match = router.Find("GET", c.path);
    ASSERT_TRUE(match);
    http::Request req("GET", std::string(c.path), "", {}, "");
    http::Response res;
    (*match->handler)(req, res);
    EXPECT_EQ(res.Status(), c.status);
    EXPECT_TRUE(res.Body().starts_with(c.bodyStart)) << res.Body();
  }
}

}  // namespace
