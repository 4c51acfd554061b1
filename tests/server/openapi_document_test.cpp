/*
 * Checks that the compiled-in OpenAPI document and the server's route table describe the same
 * operations. Route paths with ":name" segments are turned into "{name}" templates, so each route
 * becomes a "METHOD /template" key, the same form DocumentOperations builds from the document's
 * paths object. The test compares both key sets in both directions. It then checks each route's
 * bearer security and its 401 and 403 responses against the route's access rule.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "handler/openapi.h"
#include "server/route_table.h"
#include "support/route_paths.h"

namespace {

using nlohmann::json;

// ":name" segments become "{name}", as OpenAPI writes them.
std::string TemplateOf(std::string_view path) {
  // The callback wraps each parameter name in braces, and a path with no parameter comes back as
  // it was, as the third case below expects.
  return testing_support::FillPathParams(path, [](std::string_view name) { return "{" + std::string(name) + "}"; });
}

std::string Upper(std::string text) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 127; the document writes
  // methods lower-case ("get"), while route keys use upper case.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "METHOD /path" -> the operation object.
std::map<std::string, json> DocumentOperations(const json& document) {
  std::map<std::string, json> out;
  for (const auto& [path, item] : document.at("paths").items()) {
    for (const auto& [method, operation] : item.items()) {
      // Only these five method keys count, because a path item may hold other keys, such as
      // parameters, that are not operations.
      if (method == "get" || method == "post" || method == "put" || method == "delete" || method == "patch") {
        // For example, path "/auth/login" with method "post" gives the key "POST /auth/login".
        out[Upper(method) + " " + path] = operation;
      }
    }
  }
  return out;
}

bool NeedsBearer(const json& operation) {
  if (!operation.contains("security")) return false;
  // Security is a list of requirement objects, and one that names bearerAuth is enough.
  for (const auto& requirement : operation.at("security")) {
    if (requirement.contains("bearerAuth")) return true;
  }
  return false;
}

TEST(OpenApiDocument, TemplatesNameParametersInBraces) {
  EXPECT_EQ(TemplateOf("/users/collection/:resourceType/:resourceId/"), "/users/collection/{resourceType}/{resourceId}/");
  EXPECT_EQ(TemplateOf("/course/:courseId/textbooks/:textbookId/download"),
            "/course/{courseId}/textbooks/{textbookId}/download");
  EXPECT_EQ(TemplateOf("/auth/login"), "/auth/login");
}

TEST(OpenApiDocument, IsCompiledInAsOpenApi31Json) {
  json document = json::parse(handler::OpenApiDocumentJson());
  // Only the "3.1." prefix is compared, so any patch level passes.
  EXPECT_TRUE(document.at("openapi").get<std::string>().starts_with("3.1.")) << document.at("openapi");
  EXPECT_TRUE(document.at("components").at("securitySchemes").contains("bearerAuth"));
}

// The reference and the route table describe the same routes, each with the same access rule.
TEST(OpenApiDocument, ListsExactlyTheRoutesOfTheTableWithTheirAccessRule) {
  auto operations = DocumentOperations(json::parse(handler::OpenApiDocumentJson()));

  std::set<std::string> served;
  for (const auto& route : server::RouteTable()) {
    // Built exactly as DocumentOperations builds its keys; for example, a GET on
    // "/course/:courseId/textbooks/:textbookId/download" becomes "GET
    // /course/{courseId}/textbooks/{textbookId}/download".
    std::string key = std::string(route.method) + " " + TemplateOf(route.path);
    SCOPED_TRACE(key);
    served.insert(key);
    auto it = operations.find(key);
    if (it == operations.end()) {
      ADD_FAILURE() << "route " << route.number << " is not in docs/openapi.yaml";
      // Skipping the rest keeps the checks below from reading through an end iterator.
      continue;
    }
    EXPECT_EQ(NeedsBearer(it->second), route.access != http::Access::Public) << "security of the operation";
    if (route.access != http::Access::Public) {
      EXPECT_TRUE(it->second.at("responses").contains("401")) << "a token route answers 401";
    }
    if (route.access == http::Access::Admin) {
      EXPECT_TRUE(it->second.at("responses").contains("403")) << "an admin route answers 403";
    }
  }
  // The reverse direction catches documented operations that no row of the table serves.
  for (const auto& [key, operation] : operations) {
    EXPECT_TRUE(served.contains(key)) << key << " is documented but no route serves it";
  }
}

}  // namespace
