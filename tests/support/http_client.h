#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

struct HttpResponse {
  int status = 0;
  // Header names lower-cased; a repeated header keeps its last value.
  std::map<std::string, std::string> headers;
  std::string body;

  nlohmann::ordered_json Json() const { return nlohmann::ordered_json::parse(body); }
  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
  bool HasHeader(const std::string& lowerName) const { return headers.contains(lowerName); }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A blocking HTTP/1.1 client (libcurl) that never follows redirects.
HttpResponse HttpRequest(std::string_view method, std::string_view url, std::string_view body = {},
                         const Headers& headers = {});

// Builds a multipart/form-data body; returns {body, content-type header value}.
struct MultipartPart {
  std::string name;
  std::string value;
  std::string filename;  // non-empty makes it a file part
  std::string contentType;
};
std::pair<std::string, std::string> Multipart(const std::vector<MultipartPart>& parts);

}  // namespace testing_support
