// URL path decoding, the router with the site's real route table, and everything the pipeline does
// before a handler runs: trailing-slash redirects, CORS, the access checks and the uploads folder
// (byte ranges and conditional dates). Input: a method-selecting first byte, the request target on
// the first line, then one "Name: value" header per line.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "fuzz_check.h"
#include "http/pipeline.h"
#include "http/url.h"
#include "middleware/auth.h"
#include "middleware/cors.h"
#include "server/route_table.h"
#include "util/log.h"

namespace {

constexpr std::array<std::string_view, 8> kMethods = {"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", "get"};

std::string uploadsRoot;

constexpr std::string_view kSecret = "fuzzing-secret-fuzzing-secret-0123456789";

void EchoResource(http::Request& req, http::Response& res) {
  res.SetHeader("X-Resource", std::string(req.Param("resourceId")));
}

// The site's routes and steps, with a handler that needs no database in place of each real one.
http::Pipeline MakePipeline() {
  http::Router router;
  for (const auto& route : server::RouteTable()) {
    router.Add(route.method, route.path, route.access, http::Handler::Function<&EchoResource>());
  }
  auto tokens = std::make_shared<const TokenSigner>(std::string(kSecret));
  return http::Pipeline(std::move(router), {.cors = middleware::CORS, .admit = middleware::AccessCheck(tokens)},
                        uploadsRoot);
}

// What the HTTP parser lets through in a request target.
bool TargetByteAllowed(unsigned char c) { return c > 0x20 ? c != 0x7f : c == '\t' || c == '\f'; }

bool SafeHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/tarnvel-fuzz-route.XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  uploadsRoot = std::string(dir) + "/uploads";
  std::string images = uploadsRoot + "/images/2026/01";
  for (std::string part : {uploadsRoot, uploadsRoot + "/images", uploadsRoot + "/images/2026", images}) {
    mkdir(part.c_str(), 0755);
  }
  std::ofstream(images + "/a.png") << "\x89PNG\r\n\x1a\nfuzz";
  std::ofstream(images + "/b") << "plain text";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const http::Pipeline pipeline = MakePipeline();
  if (size == 0) return 0;
  std::string method(kMethods[data[0] % kMethods.size()]);
  std::string_view rest = fuzz::Text(data + 1, size - 1);
  std::string_view target = fuzz::TakeLine(rest);
  for (unsigned char c : target) {
    if (!TargetByteAllowed(c)) return -1;
  }
  target = target.substr(0, target.find('#'));
  size_t question = target.find('?');
  std::string_view rawPath = target.substr(0, question);
  std::string rawQuery(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));

  http::Pairs headers;
  while (!rest.empty()) {
    std::string_view line = fuzz::TakeLine(rest);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }

  auto path = http::UnescapePath(rawPath);
  if (!path) return 0;
  // Whatever a client puts in a path, its log line stays one line of printable text.
  std::string logged = logx::EscapeControls(*path);
  FUZZ_CHECK(logged.size() >= path->size() && SafeHeaderValue(logged));
  http::Request req(method, *path, rawQuery, std::move(headers), "");
  http::Response res;
  const http::Handler* handler = pipeline.Front(req, res);
  if (handler) {
    FUZZ_CHECK(!res.Written());
    http::Pipeline::RunHandler(*handler, req, res);
  }
  FUZZ_CHECK(res.Written() || handler != nullptr);
  // No answer carries a header line the client wrote, nor a redirect to another host.
  for (const auto& [name, value] : res.Headers()) FUZZ_CHECK(SafeHeaderValue(value));
  std::string_view location = res.Header("Location");
  if (!location.empty()) {
    FUZZ_CHECK(location.front() == '/');
    FUZZ_CHECK(!location.starts_with("//") && !location.starts_with("/\\"));
  }
  // A file is only ever served from inside the uploads folder.
  if (res.HasFile()) {
    static const std::string realRoot = [] {
      char buffer[PATH_MAX];
      return std::string(::realpath(uploadsRoot.c_str(), buffer) ? buffer : "") + "/";
    }();
    char served[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(res.File().file->Fd());
    const ssize_t n = ::readlink(link.c_str(), served, sizeof served - 1);
    FUZZ_CHECK(n > 0);
    FUZZ_CHECK(std::string_view(served, static_cast<size_t>(n)).starts_with(realRoot));
  }
  return 0;
}
