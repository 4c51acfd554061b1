#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/metrics.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"

namespace http {

// The policy steps the server's wiring gives the pipeline. Each answers and returns false when
// the request ends there.
struct PipelineSteps {
  // Sets the cross-origin headers of every answer that is not a redirect; answers pre-flights.
  std::function<bool(Request&, Response&)> cors;
  // Lets a matched request through to a route of the given access level.
  std::function<bool(Access, Request&, Response&)> admit;
};

// The steps every request passes. Front() is everything that needs no database — the refusal of
// paths and queries with control characters, redirects, CORS, the request log, static files, the
// not-found answer and the access check — and runs on the I/O thread; only a matched handler is
// handed to a worker.
class Pipeline {
 public:
  // Both steps are required. Files under "/uploads/" are served from `uploadsRoot`. `metrics`
  // counts every answer by route; without it nothing is counted.
  Pipeline(Router router, PipelineSteps steps, std::string uploadsRoot,
           std::shared_ptr<RequestMetrics> metrics = nullptr);

  // The handler still to run, or nullptr when `res` is already the answer.
  const Handler* Front(Request& req, Response& res) const;

  // Runs a handler; anything it throws becomes a 500 with an empty body and a log line, and the
  // process keeps serving.
  static void RunHandler(const Handler& handler, Request& req, Response& res);

  const Router& Routes() const { return router_; }
  RequestMetrics* Metrics() const { return metrics_.get(); }

 private:
  void NotFound(Request& req, Response& res) const;

  Router router_;
  PipelineSteps steps_;
  std::string uploadsRoot_;
  std::shared_ptr<RequestMetrics> metrics_;
};

// The answer to a request no route serves: the "[DEBUG] NoRoute" line and a 404 naming the
// method and path. Also given by routes that hide themselves from a caller.
void RouteNotFound(const Request& req, Response& res);

}  // namespace http
