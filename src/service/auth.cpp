#include "service/auth_internal.h"

std::shared_ptr<AuthService> NewAuthService(std::shared_ptr<UserRepository> userRepo) {
  return std::make_shared<authService>(std::move(userRepo));
}
