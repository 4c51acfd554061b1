#include "handler/upload.h"

#include "http/response_helpers.h"

void UploadHandler::Bind([[maybe_unused]] http::HandlerSet& set) {
  // --- Media ---

}
