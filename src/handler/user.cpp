/*
 * Builds a UserHandler from a shared UserService and AccountGuard, and registers its account and
 * dashboard methods in an http::HandlerSet under "UserHandler.<Method>" names.
 */
#include "handler/user.h"

#include "http/response_helpers.h"

std::unique_ptr<UserHandler> NewUserHandler(std::shared_ptr<UserService> service,
                                            std::shared_ptr<const AccountGuard> guard) {
  // The guard is shared read-only; it limits attempts on email and password changes.
  return std::make_unique<UserHandler>(std::move(service), std::move(guard));
}

// The registration order differs from the declaration order in the header; each string still has
// to match its member pointer.
void UserHandler::Bind([[maybe_unused]] http::HandlerSet& set) {
  // --- Accounts ---
  set.Add("UserHandler.Logout", this, &UserHandler::Logout);
  set.Add("UserHandler.GetProfile", this, &UserHandler::GetProfile);
  set.Add("UserHandler.UpdateProfile", this, &UserHandler::UpdateProfile);
  set.Add("UserHandler.UpdateEmail", this, &UserHandler::UpdateEmail);
  set.Add("UserHandler.UpdatePassword", this, &UserHandler::UpdatePassword);

  // --- Dashboard ---
  set.Add("UserHandler.GetStatus", this, &UserHandler::GetStatus);
  set.Add("UserHandler.GetCollection", this, &UserHandler::GetCollection);
  set.Add("UserHandler.DeleteCollection", this, &UserHandler::DeleteCollection);
  set.Add("UserHandler.GetSummit", this, &UserHandler::GetSummit);
  set.Add("UserHandler.UpdateResourceStatus", this, &UserHandler::UpdateResourceStatus);
}
