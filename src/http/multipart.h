#pragma once

#include <string>
#include <string_view>

#include "http/binder.h"
#include "util/error.h"

namespace http {

// Bounds on a multipart body: parts per body, bytes in one part's header block, parameters in
// one header value. A body past any of them cannot be read.
inline constexpr size_t kMaxMultipartParts = 1000;
inline constexpr size_t kMaxPartHeaderBytes = 16 * 1024;
inline constexpr size_t kMaxMediaTypeParams = 32;

// A header value of the form `type; name=value; name="quoted value"`: the type lower-cased and
// the parameters with lower-cased names. False on a malformed value or one with more than
// kMaxMediaTypeParams parameters.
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
