/*
 * Turns a parsed request into either a finished answer or a handler still to run. Front() works in
 * a fixed order: it refuses control characters, parses the query once, matches a route, answers
 * redirects before any step, then applies CORS, logs the request, serves uploads or answers 404,
 * and applies the access check. RunHandler() then runs the handler and turns any throw into an
 * empty 500.
 */
#include "http/pipeline.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "http/response_helpers.h"
#include "http/binder.h"
#include "http/static_files.h"
#include "http/url.h"
#include "util/log.h"

namespace http {
namespace {

// The redirect's link repeats the path and query as the client sent them; escaped, so they stay
// text in the page and cannot close the attribute.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

Pipeline::Pipeline(Router router, PipelineSteps steps, std::string uploadsRoot, std::shared_ptr<RequestMetrics> metrics)
    : router_(std::move(router)),
      steps_(std::move(steps)),
      uploadsRoot_(std::move(uploadsRoot)),
      metrics_(std::move(metrics)) {
  // A pipeline without its access step would serve every route to anyone.
  if (!steps_.cors || !steps_.admit) throw std::invalid_argument("pipeline: a step is missing");
}

const Handler* Pipeline::Front(Request& req, Response& res) const {
  // Refused before anything can echo them: a redirect would copy the path and query into its
  // Location header, and the log into its lines.
  if (HasControlCharacter(req.Path())) {
    Error(res, 400, "invalid characters in request path");
    return nullptr;
  }
  if (QueryHasControlCharacter(req.RawQuery())) {
    Error(res, 400, "invalid characters in request query");
    return nullptr;
  }
  // The query is parsed here so that a failure becomes a 400 before any step runs; QueryPairs()
  // would quietly read the same failure as no pairs at all.
  auto query = ParseUrlEncoded(req.RawQuery());
  if (!query) {
    Error(res, 400, "too many query parameters");
    return nullptr;
  }
  req.SetQueryPairs(std::move(*query));

  const auto& method = req.Method();
  auto match = router_.Find(method, req.Path());
  const bool staticCandidate =
      (method == "GET" || method == "HEAD") && req.Path().starts_with(kUploadsPrefix);

  if (!match && !staticCandidate) {
    if (auto target = router_.RedirectTarget(method, req.Path())) {
      // Redirects skip every pipeline step.
      std::string location = *target;
      // The raw query is appended unchanged: a target of /items/ with query page=2 gives Location
      // /items/?page=2.
      if (!req.RawQuery().empty()) location += "?" + req.RawQuery();
      const bool get = method == "GET";
      // Only a GET gets 301 and an HTML link; other methods get 307, which keeps the method and
      // body, and no body.
      res.SetStatus(get ? 301 : 307);
      res.SetHeader("Location", location);
      if (get) {
        res.SetHeader("Content-Type", "text/html; charset=utf-8");
        res.SetBody("<a href=\"" + HtmlEscape(location) + "\">Moved Permanently</a>.\n\n");
      }
      res.MarkWritten();
      return nullptr;
    }
  }

  // CORS runs ahead of the static lookup, the 404 and the access check, so those answers carry the
  // cross-origin headers too.
  if (!steps_.cors(req, res)) return nullptr;
  logx::Line("[DEBUG] Request: {} {}", method, req.Path());

  if (!match) {
    // The route becomes kStaticFileRoute only when a file was served; a failed lookup falls
    // through to the 404, and the route stays kNoRoute.
    if (staticCandidate && ServeStatic(uploadsRoot_, req, res)) {
      req.SetRoute(kStaticFileRoute, Runs::Inline);
      return nullptr;
    }
    NotFound(req, res);
    return nullptr;
  }
  // The route is recorded before the access check, so an answer that the check gives is still
  // counted under this route.
  req.SetRoute(match->id, match->runs);

  if (!steps_.admit(match->access, req, res)) return nullptr;

  req.SetParams(std::move(match->params));
  return match->handler;
}

void Pipeline::NotFound(Request& req, Response& res) const { RouteNotFound(req, res); }

void RouteNotFound(const Request& req, Response& res) {
  logx::Line("[DEBUG] NoRoute: Method={}, Path={}", req.Method(), req.Path());
  Error(res, 404, "Route not found: " + req.Method() + " " + req.Path());
}

void Pipeline::RunHandler(const Handler& handler, Request& req, Response& res) {
  auto recover = [&](std::string_view what) {
    logx::Line("[Recovery] panic recovered: {} {}: {}", req.Method(), req.Path(), what);
    res.SetStatus(500);
    // Headers with an empty value are skipped when the answer is written, so this drops the
    // handler's Content-Type; other headers it set stay.
    res.SetHeader("Content-Type", "");
    res.SetBody({});
    res.MarkWritten();
  };
  try {
    handler(req, res);
    // Marked even when the handler set nothing, so its default 200 with an empty body becomes the
    // answer.
    res.MarkWritten();
  } catch (const std::exception& e) {
    recover(e.what());
  } catch (...) {
    recover("unknown exception");
  }
}

}  // namespace http
