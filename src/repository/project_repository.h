#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "http/json.h"
#include "model/catalogue.h"
#include "model/user.h"
#include "util/context.h"
#include "util/error.h"

namespace repository {

// Every SQL statement on the project tables. Rows leave as plain structs or answer values;
// nothing above this layer sees a connection.
class ProjectRepository final {
 public:
  explicit ProjectRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // --- Catalogue browsing ---
  // Lists and details are answer values: list items (null for an empty page) and the detail object.
  // `cursor` is the offset text; its leading integer counts.
  Result<http::Json> GetProjects(const Context& ctx, const std::string& category,
                                 const std::vector<std::string>& techStack, const std::string& sort,
                                 int64_t limit, const std::string& cursor);
  Result<http::Json> Search(const Context& ctx, const std::string& keyword,
                            const std::vector<std::string>& categories, const std::string& cursor,
                            int64_t limit);
  // The approved project's detail object; "project not found" for any other.
  Result<http::Json> GetByID(const Context& ctx, const std::string& projectID);
  // The detail's collection count.
  Result<int64_t> GetCollectionCount(const Context& ctx, const std::string& projectID);

  // --- Submissions ---
  // The project data record holds "name", "description", "detail", "github", "techStack",
  // "category" and "images". Update answers the approved project's detail, or null.
  Result<model::SubmissionAnswer> Create(const Context& ctx, int64_t userID, const http::Json& data);
  Result<http::Json> Update(const Context& ctx, int64_t userID, const std::string& projectID,
                            const http::Json& data);

  // --- Moderation and dashboard ---
  // One page of waiting projects, newest first, as items of the administrators' queue.
  Result<std::vector<http::Json>> GetPending(const Context& ctx, int64_t offset, int64_t limit);
  // Sets status and audit time; the reason only when it is not empty. An id without a row is no error.
  Status UpdateProjectStatus(const Context& ctx, std::string_view id, std::string_view status,
                             std::string_view reason);

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace repository

// The name the administrators' and users' services know it by.
using ProjectRepository = repository::ProjectRepository;
