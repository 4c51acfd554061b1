#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "http/json.h"

namespace browse {

// {"message": "success", key: data}: every catalogue answer.
inline http::Json Envelope(std::string_view key, http::Json data) {
  http::Json answer = http::Json::object();
  answer["message"] = "success";
  answer[std::string(key)] = std::move(data);
  return answer;
}

}  // namespace browse
