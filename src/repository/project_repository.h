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

// Every SQL statement on the project tables. Rows leave as plain structs or answer values;
// nothing above this layer sees a connection.
class ProjectRepository {
 public:
  virtual ~ProjectRepository() = default;

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---

  // --- Moderation and dashboard ---
};

std::shared_ptr<ProjectRepository> NewProjectRepository(std::shared_ptr<Database> db);
