#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "util/image.h"

namespace handler {

// Image uploads, kept in the site's image store.
class UploadHandler final {
 public:
  explicit UploadHandler(std::shared_ptr<const utils::ImageStore> images) : images_(std::move(images)) {}

  // --- Media ---
  // POST /api/upload/image: a multipart file "image", stored as is.
  void UploadImage(http::Request& req, http::Response& res);
  // POST /api/upload/process: {"url": a data URL, a remote address or a stored path}.
  void ProcessImageURL(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<const utils::ImageStore> images_;
};

}  // namespace handler
