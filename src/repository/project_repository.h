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
  // The project data record holds "name", "description", "detail", "github", "techStack",
  // "category" and "images". Create answers the upload's result object; Update answers the
  // approved project's detail, or null.
  virtual Result<http::Json> Create(const Context& ctx, int64_t userID, const http::Json& data) = 0;
  virtual Result<http::Json> Update(const Context& ctx, int64_t userID, const std::string& projectID,
                                    const http::Json& data) = 0;

  // --- Moderation and dashboard ---
  // One page of waiting projects, newest first, as items of the administrators' queue.
  virtual Result<std::vector<http::Json>> GetPending(const Context& ctx, int64_t offset, int64_t limit) = 0;
  // Sets status and audit time; the reason only when it is not empty. An id without a row is no error.
  virtual Status UpdateProjectStatus(const Context& ctx, std::string_view id, std::string_view status,
                                     std::string_view reason) = 0;
};

std::shared_ptr<ProjectRepository> NewProjectRepository(std::shared_ptr<Database> db);
