#pragma once

#include "http/request.h"
#include "http/response.h"
#include "http/router.h"

// Image uploads; holds nothing.
class UploadHandler {
 public:
  void Bind(http::HandlerSet& set);

  // --- Media ---

};
