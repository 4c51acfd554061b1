/*
 * Checks Router matching. Add registers a method, a path pattern, an access level and a handler.
 * Find picks the handler for a method and path and binds each ":name" segment as a parameter, and
 * RedirectTarget offers the path that differs by one trailing slash. The handlers are members of
 * Echo objects that live in a static deque, so they outlive every router built here.
 */
#include "http/router.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

// A handler that answers with its name; kept for the whole test binary, as handler objects are
// kept for the life of a server.
struct Echo {
  // The body that Answer writes, which Dispatch returns to show which route matched.
  std::string name;
  void Answer(http::Request&, http::Response& res) { res.SetBody(name); }
};

http::Handler Named(std::string name) {
  // emplace_back on a deque never moves the elements already in it, so each Handler's reference to
  // its Echo stays valid while more are added; a vector could relocate them.
  static std::deque<Echo> echoes;
  return http::Handler::Member<&Echo::Answer>(echoes.emplace_back(Echo{std::move(name)}));
}

std::string Dispatch(const http::Router& router, std::string_view method, std::string_view path, http::Pairs* params = nullptr) {
  auto match = router.Find(method, path);
  if (!match) return "<none>";
  if (params) *params = match->params;
  http::Request req;
  http::Response res;
  (*match->handler)(req, res);
  return res.Body();
}

http::Router Sample() {
  http::Router r;
  r.Add("GET", "/tools/search", http::Access::Public, Named("search"));
  r.Add("POST", "/tools/submit", http::Access::Token, Named("submit"));
  // For GET, the literal "search" wins over :resourceId, yet "/tools/search/comments" still
  // reaches the parameter route, and "/tools/submit" becomes a tool id because that literal route
  // is POST only.
  r.Add("GET", "/tools/:resourceId", http::Access::Public, Named("detail"));
  r.Add("GET", "/tools/:resourceId/comments", http::Access::Public, Named("comments"));
  r.Add("DELETE", "/tools/:resourceId/comments/:commentId", http::Access::Token, Named("delete-comment"));
  // The pattern keeps its trailing slash, so it matches only paths that end in '/'.
  r.Add("DELETE", "/users/collection/:resourceType/:resourceId/", http::Access::Token, Named("uncollect"));
  r.Add("GET", "/course", http::Access::Public, Named("courses"));
  return r;
}

TEST(RouterTest, MatchesByMethodAndPath) {
  const auto router = Sample();
  struct Case {
    std::string_view method, path, want;
  } cases[] = {
      {"GET", "/tools/search", "search"},
      // "/tools/submit" exists only for POST, so GET reads it as a tool id.
      {"GET", "/tools/submit", "detail"},
      {"POST", "/tools/submit", "submit"},
      {"GET", "/tools/search/comments", "comments"},
      {"GET", "/tools/7/comments", "comments"},
      {"DELETE", "/tools/7/comments/9", "delete-comment"},
      {"DELETE", "/users/collection/tool/3/", "uncollect"},
      {"PUT", "/tools/7", "<none>"},
      {"GET", "/tools", "<none>"},
      {"GET", "/tools/7/comments/extra", "<none>"},
      {"GET", "/course", "courses"},
      {"GET", "/course/", "<none>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dispatch(router, c.method, c.path), c.want) << c.method << " " << c.path;
  }
}

TEST(RouterTest, ExposesParametersByName) {
  const auto router = Sample();
  http::Pairs params;
  ASSERT_EQ(Dispatch(router, "DELETE", "/tools/abc/comments/42", &params), "delete-comment");
  // Parameters come out in the order their segments appear in the pattern, not sorted by name.
  EXPECT_EQ(params, (http::Pairs{{"resourceId", "abc"}, {"commentId", "42"}}));
}

TEST(RouterTest, RedirectsOnlyAcrossOneTrailingSlash) {
  const auto router = Sample();
  // The slash is dropped for GET /course/ and added for the DELETE route; only a route with the
  // same method counts.
  EXPECT_EQ(router.RedirectTarget("GET", "/course/"), "/course");
  EXPECT_EQ(router.RedirectTarget("DELETE", "/users/collection/tool/3"), "/users/collection/tool/3/");
  EXPECT_EQ(router.RedirectTarget("POST", "/course/"), std::nullopt);
  EXPECT_EQ(router.RedirectTarget("GET", "/nope/"), std::nullopt);
  // The root path has no shorter form, and "/nope" has no route at all, so neither gets a
  // redirect.
  EXPECT_EQ(router.RedirectTarget("GET", "/"), std::nullopt);
}

}  // namespace
