#include "http/response_helpers.h"

namespace http {

void WriteJsonResponse(Response& res, int status, const Json& data) {
  res.SetStatus(status);
  res.SetHeader("Content-Type", std::string(kJsonContentType));
  std::string& body = res.MutableBody();
  body.clear();
  AppendJson(body, data);
  res.MarkWritten();
}

void Error(Response& res, int status, std::string_view message) {
  Json body = Record();
  body["message"] = std::string(message);
  body["data"] = nullptr;
  WriteJsonResponse(res, status, body);
}

void Success(Response& res, const Json& data) { WriteJsonResponse(res, 200, data); }

}  // namespace http
