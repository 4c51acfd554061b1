#pragma once

#include <string>
#include <string_view>

#include "http/binder.h"
#include "util/error.h"

namespace http {

// A header value of the form `type; name=value; name="quoted value"`: the type lower-cased and
// the parameters with lower-cased names. False on a malformed value.
struct MediaType {
  std::string type;
  Pairs params;

  std::string_view Param(std::string_view name) const;
};
bool ParseMediaType(std::string_view value, MediaType& out);

// The fields and files of a multipart/form-data body. Text parts become values, parts with a
// file name become files, parts without a field name are skipped.
Result<Form> ParseMultipart(std::string_view body, std::string_view boundary);

}  // namespace http
