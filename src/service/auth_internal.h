#pragma once

#include <memory>

#include "service/auth.h"

class authService final : public AuthService {
 public:
  explicit authService(std::shared_ptr<UserRepository> userRepo) : userRepo_(std::move(userRepo)) {}

  // --- Accounts ---

 private:
  std::shared_ptr<UserRepository> userRepo_;
};
