#include "http/response.h"

#include <unistd.h>

#include "http/text.h"

namespace http {

Response::OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

void Response::SetHeader(std::string_view name, std::string value) {
  for (auto& [key, current] : headers_) {
    if (EqualFold(key, name)) {
      current = std::move(value);
      return;
    }
  }
  // Room for the CORS headers every answer carries, in one allocation.
  if (headers_.empty()) headers_.reserve(8);
  headers_.emplace_back(std::string(name), std::move(value));
}

std::string_view Response::Header(std::string_view name) const {
  for (const auto& [key, value] : headers_) {
    if (EqualFold(key, name)) return value;
  }
  return {};
}

}  // namespace http
