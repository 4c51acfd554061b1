#pragma once

#include <memory>
#include <string>

#include "http/metrics.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"

namespace http {

// The steps every request passes. Front() is everything that needs no database — the refusal of
// paths and queries with control characters, redirects, CORS, the request log, static files, the
// not-found answer and the access middleware — and runs on the I/O thread; only a matched
// handler is handed to a worker.
class Pipeline {
 public:
  // `metrics` counts every answer by route; without it nothing is counted.
  Pipeline(Router router, std::string uploadsRoot, std::shared_ptr<RequestMetrics> metrics = nullptr);

  // The handler still to run, or nullptr when `res` is already the answer.
  const HandlerFunc* Front(Request& req, Response& res) const;

  // Runs a handler; anything it throws becomes a 500 with an empty body and a log line, and the
  // process keeps serving.
  static void RunHandler(const HandlerFunc& handler, Request& req, Response& res);

  const Router& Routes() const { return router_; }
  RequestMetrics* Metrics() const { return metrics_.get(); }

 private:
  void NotFound(Request& req, Response& res) const;

  Router router_;
  std::string uploadsRoot_;
  std::shared_ptr<RequestMetrics> metrics_;
};

// The answer to a request no route serves: the "[DEBUG] NoRoute" line and a 404 naming the
// method and path. Also given by routes that hide themselves from a caller.
void RouteNotFound(const Request& req, Response& res);

}  // namespace http
