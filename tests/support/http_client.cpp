/*
 * Sends test HTTP requests through libcurl and builds multipart bodies. HttpRequest sets up one
 * easy handle per call, collects the body through OnBody and the headers through OnHeader, then
 * reads the status. A transport failure gives status 0, with curl's error text as the body. Each
 * exchange is then passed to Record, which appends it to a per-process JSON-lines file only when
 * TARNVEL_API_RECORD_DIR is set.
 */
#include "support/http_client.h"

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

namespace testing_support {
namespace {

size_t OnBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  // Returning the full byte count tells curl that all of the data was taken; any other count makes
  // curl stop the transfer.
  return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  auto* response = static_cast<HttpResponse*>(out);
  // A status line begins a new response block, so headers from any earlier block are dropped and
  // only the last block's headers remain.
  if (line.starts_with("HTTP/")) {
    response->headers.clear();
    return size * count;
  }
  // Lines without a colon, such as the blank line that ends the headers, are ignored.
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
    // A header that comes again overwrites the earlier value.
    response->headers[name] = value;
  }
  return size * count;
}

// With TARNVEL_API_RECORD_DIR set, every exchange is appended as one JSON line to a file of this
// process in that directory, so a later test can check the real answers against docs/openapi.yaml.
void Record(std::string_view method, std::string_view url, const HttpResponse& response) {
  // Being static, the environment variable is read once per process.
  static const char* dir = std::getenv("TARNVEL_API_RECORD_DIR");
  // Status 0 marks a transport failure, which has no real answer to record.
  if (dir == nullptr || *dir == '\0' || response.status == 0) return;
  auto scheme = url.find("://");
  auto slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  std::string_view target = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
  auto mark = target.find('?');
  nlohmann::ordered_json line;
  line["method"] = method;
  line["path"] = target.substr(0, mark);
  line["query"] = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
  line["status"] = response.status;
  line["contentType"] = response.Header("content-type");
  // JSON null when the header is absent.
  line["retryAfter"] = response.HasHeader("retry-after") ? nlohmann::ordered_json(response.Header("retry-after"))
                                                           : nlohmann::ordered_json();
  // Only JSON bodies are checked; files and redirect pages are left out.
  if (response.Header("content-type").starts_with("application/json")) line["body"] = response.body;
  line["bodyLength"] = response.body.size();

  // Serialises appends from concurrent requests, so lines are not interleaved.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ofstream out(std::string(dir) + "/records-" + std::to_string(getpid()) + ".jsonl", std::ios::app);
  // The replace handler swaps invalid UTF-8 in a body for a replacement character instead of
  // throwing.
  out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace

HttpResponse HttpRequest(std::string_view method, std::string_view url, std::string_view body, const Headers& headers) {
  static std::once_flag once;
  // Global curl setup must run once before any handle is used, and call_once ensures this across
  // threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  HttpResponse response;
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  // Owned copies are kept alive through curl_easy_perform, because CURLOPT_POSTFIELDS keeps a
  // pointer to the body rather than copying it.
  std::string urlText(url);
  std::string methodText(method);
  std::string bodyText(body);
  curl_easy_setopt(curl, CURLOPT_URL, urlText.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, methodText.c_str());
  // Without NOBODY, curl would wait for a body that a HEAD answer never sends.
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  // POST and PUT set a body even when it is empty, so the request carries an explicit zero size.
  if (!body.empty() || method == "POST" || method == "PUT") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bodyText.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodyText.size()));
  }
  curl_slist* list = nullptr;
  bool hasContentType = false;
  for (const auto& [name, value] : headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "content-type") hasContentType = true;
    list = curl_slist_append(list, (name + ": " + value).c_str());
  }
  // curl would otherwise label every body as a url-encoded form.
  if (!hasContentType) list = curl_slist_append(list, "Content-Type:");
  // An empty "Expect:" removes curl's 100-continue header, so bodies are sent without waiting for
  // an interim answer.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  // Keeps curl from using signals for its timeout, which matters when requests run on several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Dot segments reach the server as written, so traversal attempts can be tested.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
  } else {
    response.status = 0;
    response.body = curl_easy_strerror(rc);
  }
  // The header list is freed only after the transfer, since curl reads it during perform.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  Record(method, url, response);
  return response;
}

std::pair<std::string, std::string> Multipart(const std::vector<MultipartPart>& parts) {
  std::mt19937_64 rng(std::random_device{}());
  // The boundary is a fixed prefix followed by a random 64-bit number, so each body gets a fresh
  // one.
  std::string boundary = "----tarnvel" + std::to_string(rng());
  std::string body;
  for (const auto& part : parts) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
    body += "\r\n";
    if (!part.contentType.empty()) body += "Content-Type: " + part.contentType + "\r\n";
    // The blank line separates the part headers from the value, which is copied as is.
    body += "\r\n" + part.value + "\r\n";
  }
  // The closing delimiter repeats the boundary with a trailing "--".
  body += "--" + boundary + "--\r\n";
  return {body, "multipart/form-data; boundary=" + boundary};
}

}  // namespace testing_support
