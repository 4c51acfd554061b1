#pragma once

#include <memory>

#include "repository/user_repository.h"

// The implementation's declaration, shared by the source files that define its operations.
class userRepository final : public UserRepository {
 public:
  explicit userRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // --- Accounts ---

  // --- Dashboard ---

 private:
  std::shared_ptr<Database> db_;
};
