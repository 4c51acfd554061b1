#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "repository/user_repository.h"
#include "util/context.h"
#include "util/error.h"

class AuthService {
 public:
  virtual ~AuthService() = default;

  // --- Accounts ---
};

std::shared_ptr<AuthService> NewAuthService(std::shared_ptr<UserRepository> userRepo);
