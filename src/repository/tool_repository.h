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

// Every SQL statement on the tool tables. Rows leave as plain structs or answer values;
// nothing above this layer sees a connection.
class ToolRepository {
 public:
  virtual ~ToolRepository() = default;

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---

  // --- Moderation and dashboard ---
};

std::shared_ptr<ToolRepository> NewToolRepository(std::shared_ptr<Database> db);
