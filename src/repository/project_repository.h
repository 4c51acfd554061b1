#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "model/catalogue.h"
#include "model/user.h"
#include "util/context.h"
#include "util/error.h"

namespace repository {

// Every SQL statement on the project tables. Rows leave as plain structs; nothing above this
// layer sees a connection.
class ProjectRepository final {
 public:
  explicit ProjectRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // --- Catalogue browsing ---
  // `cursor` is the offset text; its leading integer counts.
  Result<model::ProjectPage> GetProjects(const Context& ctx, const std::string& category,
                                 const std::vector<std::string>& techStack, const std::string& sort,
                                 int64_t limit, const std::string& cursor);
  Result<model::ProjectPage> Search(const Context& ctx, const std::string& keyword,
                                    const std::vector<std::string>& categories, const std::string& cursor,
                                    int64_t limit);
  // The approved project's detail; "project not found" for any other. The id goes to the
  // database as the text that came.
  Result<model::ProjectDetail> GetByID(const Context& ctx, const std::string& projectID);

  // --- Submissions ---
  Result<model::SubmissionAnswer> Create(const Context& ctx, int64_t userID, const model::ProjectRecord& project);
  // Only an author may update; answers the project's detail when it is approved, else nothing.
  Result<std::optional<model::ProjectDetail>> Update(const Context& ctx, int64_t userID, const std::string& projectID,
                                                     const model::ProjectRecord& project);

  // --- Moderation and dashboard ---
  // One page of waiting projects, newest first, as items of the administrators' queue (still
  // answer values: the administrators' service reads them as such).
  Result<std::vector<model::PendingProject>> GetPending(const Context& ctx, int64_t offset, int64_t limit);
  // Sets status and audit time; the reason only when it is not empty. An id without a row is no error.
  Status UpdateProjectStatus(const Context& ctx, std::string_view id, std::string_view status,
                             std::string_view reason);

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace repository

