#include "handler/user.h"

#include "http/response_helpers.h"

std::unique_ptr<UserHandler> NewUserHandler(std::shared_ptr<UserService> service) {
  return std::make_unique<UserHandler>(std::move(service));
}

void UserHandler::Bind([[maybe_unused]] http::HandlerSet& set) {
  // --- Accounts ---

  // --- Dashboard ---
}
