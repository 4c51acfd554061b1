#pragma once

#include "http/request.h"
#include "http/response.h"

// Image uploads; holds nothing.
class UploadHandler {
 public:
  // --- Media ---
  // POST /api/upload/image: a multipart file "image", stored as is.
  void UploadImage(http::Request& req, http::Response& res);
  // POST /api/upload/process: {"url": a data URL, a remote address or a stored path}.
  void ProcessImageURL(http::Request& req, http::Response& res);
};
