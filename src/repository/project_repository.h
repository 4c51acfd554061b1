#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "http/json.h"
#include "model/user.h"
#include "util/context.h"
#include "util/error.h"

// Every SQL statement on the project tables. Rows leave as plain structs or answer values;
// nothing above this layer sees a connection.
class ProjectRepository {
 public:
  virtual ~ProjectRepository() = default;

  // --- Catalogue browsing ---
  // Lists and details are answer values: list items (null for an empty page) and the detail object.
  // `cursor` is the offset text; its leading integer counts.
  virtual Result<http::Json> GetProjects(const Context& ctx, const std::string& category,
                                         const std::vector<std::string>& techStack, const std::string& sort,
                                         int64_t limit, const std::string& cursor) = 0;
  virtual Result<http::Json> Search(const Context& ctx, const std::string& keyword,
                                    const std::vector<std::string>& categories, const std::string& cursor,
                                    int64_t limit) = 0;
  // The approved project's detail object; "project not found" for any other.
  virtual Result<http::Json> GetByID(const Context& ctx, const std::string& projectID) = 0;
  // Engagement read, also used by collections.
  virtual Result<int64_t> GetCollectionCount(const Context& ctx, const std::string& projectID) = 0;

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
