#include "service/auth_internal.h"

std::shared_ptr<AuthService> NewAuthService(std::shared_ptr<UserRepository> userRepo,
                                            std::shared_ptr<mail::Mailer> mailer) {
  return std::make_shared<authService>(std::move(userRepo), std::move(mailer));
}
