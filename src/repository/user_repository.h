#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "repository/database.h"
#include "util/context.h"
#include "util/error.h"

// Every SQL statement on the user tables. Rows leave as plain structs or answer values;
// nothing above this layer sees a connection.
class UserRepository {
 public:
  virtual ~UserRepository() = default;

  // --- Accounts ---

  // --- Dashboard ---
};

std::shared_ptr<UserRepository> NewUserRepository(std::shared_ptr<Database> db);
