/*
 * Creates the admin handler around its service, then registers its two moderation routes by name,
 * each bound to this instance's member function.
 */
#include "handler/admin.h"

#include "http/response_helpers.h"

std::unique_ptr<AdminHandler> NewAdminHandler(std::shared_ptr<AdminService> service) {
  return std::make_unique<AdminHandler>(std::move(service));
}

void AdminHandler::Bind([[maybe_unused]] http::HandlerSet& set) {
  // --- Moderation ---
  set.Add("AdminHandler.GetPending", this, &AdminHandler::GetPending);
  set.Add("AdminHandler.ReviewItem", this, &AdminHandler::ReviewItem);
}
