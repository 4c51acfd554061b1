#include "util/http_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>

namespace httpfetch {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// libcurl follows every 3xx answer that names a Location.
bool IsFollowedRedirect(long status) { return status >= 300 && status < 400; }

// State of one transfer, shared with the callbacks.
struct Transfer {
  CURL* curl = nullptr;
  const Options* options = nullptr;
  Outcome outcome;
  bool stoppedByUs = false;

  // Headers of the response being received; reset at every status line, since redirects and
  // interim answers bring heads of their own.
  std::optional<std::string> contentType;
  std::optional<uint64_t> contentLength;
  bool hasLocation = false;

  void StartResponse() {
    contentType.reset();
    contentLength.reset();
    hasLocation = false;
  }

  void HeaderLine(std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    auto name = Trim(line.substr(0, colon));
    auto value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Content-Type")) {
      if (!contentType) contentType = std::string(value);
    } else if (EqualsNoCase(name, "Content-Length")) {
      uint64_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (!contentLength && ec == std::errc() && end == value.data() + value.size() && !value.empty()) {
        contentLength = n;
      }
    } else if (EqualsNoCase(name, "Location")) {
      hasLocation = !value.empty();
    }
  }

  // Returns false to stop the transfer.
  bool HeadersEnded() {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return true;                              // interim answer; the real one follows
    if (IsFollowedRedirect(status) && hasLocation) return true;  // libcurl goes on to the next address
    outcome.head = Head{.status = status, .contentType = contentType.value_or(""), .contentLength = contentLength};
    if (options->acceptHead && !options->acceptHead(*outcome.head)) {
      stoppedByUs = true;
      return false;
    }
    return true;
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->outcome.head) return n;  // trailers after the final head change nothing
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t->StartResponse();
  } else if (Trim(line).empty()) {
    if (!t->HeadersEnded()) return 0;
  } else {
    t->HeaderLine(line);
  }
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->outcome.head) return n;  // the body of an answer we do not keep
  auto& body = t->outcome.body;
  size_t room = t->options->maxBody - std::min(body.size(), t->options->maxBody);
  body.append(data, std::min(n, room));
  if (n > room) {
    // Past the limit: the answer is decided, so the rest is never read.
    t->outcome.bodyCut = true;
    t->stoppedByUs = true;
    return 0;
  }
  return n;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Outcome Get(std::string_view url, const Options& options) {
  GlobalInit();
  Transfer t;
  t.options = &options;

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    t.outcome.error = Error("failed to start an HTTP request");
    return std::move(t.outcome);
  }
  t.curl = curl.get();

  char errorText[CURL_ERROR_SIZE] = {};
  std::string target(url);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.maxRedirects);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "tarnvel/1.0");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK && !(t.stoppedByUs && code == CURLE_WRITE_ERROR)) {
    std::string text = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
    t.outcome.error = Error(std::move(text));
  } else if (code == CURLE_OK && !t.outcome.head) {
    // A response without a blank line after its head (HTTP/0.9 style, or a head-only answer
    // cut short) still has a status; take what libcurl saw.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    t.outcome.head = Head{.status = status, .contentType = t.contentType.value_or(""),
                          .contentLength = t.contentLength};
  }
  return std::move(t.outcome);
}

}  // namespace httpfetch
