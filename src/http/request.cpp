/*
 * Holds one request's data and answers lookups by linear scan: header names match
 * case-insensitively, path parameters and query keys exactly. The query pairs are parsed on first
 * read unless the pipeline has already handed them over.
 */
#include "http/request.h"

#include "http/binder.h"
#include "http/text.h"

namespace http {

Request::Request(std::string method, std::string path, std::string rawQuery, Pairs headers, std::string body,
                 std::string remoteAddress)
    : method_(std::move(method)),
      path_(std::move(path)),
      rawQuery_(std::move(rawQuery)),
      headers_(std::move(headers)),
      body_(std::move(body)),
      remoteAddress_(std::move(remoteAddress)) {}

std::string_view Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers_) {
    if (EqualFold(key, name)) return value;
  }
  return {};
}

std::vector<std::string_view> Request::HeaderValues(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [key, value] : headers_) {
    if (EqualFold(key, name)) values.push_back(value);
  }
  return values;
}

std::string Request::ContentType() const {
  std::string_view value = Header("Content-Type");
  // The value is cut at the first ';', then trimmed and lower-cased: " Text/HTML ; charset=x"
  // gives "text/html", and a missing header gives "".
  value = TrimSpace(value.substr(0, value.find(';')));
  std::string media(value);
  for (char& c : media) c = LowerAscii(c);
  return media;
}

std::string_view Request::Param(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    if (key == name) return value;
  }
  return {};
}

const Pairs& Request::QueryPairs() const {
  // The pipeline refuses a query with too many fields before any handler reads one.
  if (!query_) query_ = ParseUrlEncoded(rawQuery_).value_or(Pairs());
  return *query_;
}

std::optional<std::string> Request::QueryValue(std::string_view key) const {
  for (const auto& [k, v] : QueryPairs()) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::vector<std::string> Request::QueryAll(std::string_view key) const {
  std::vector<std::string> values;
  // This keeps the repeats that QueryValue ignores: ?t=a&t=b gives {"a", "b"}.
  for (const auto& [k, v] : QueryPairs()) {
    if (k == key) values.push_back(v);
  }
  return values;
}

void Request::SetIdentity(int64_t userID, std::string username, std::string role) {
  userID_ = userID;
  username_ = std::move(username);
  role_ = std::move(role);
}

}  // namespace http
