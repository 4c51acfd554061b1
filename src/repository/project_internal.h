/*
 * Declares projectRepository, the ProjectRepository implementation whose operations are defined
 * across the several source files that include this header. Every operation goes through the one
 * shared Database handle held in db_.
 */
#pragma once

#include <memory>

#include "repository/project_repository.h"

// The implementation's declaration, shared by the source files that define its operations.
class projectRepository final : public ProjectRepository {
 public:
  // Shares ownership of the database handle, so the handle lives at least as long as the
  // repository.
  explicit projectRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // --- Catalogue browsing ---
  Result<http::Json> GetProjects(const Context& ctx, const std::string& category,
                                 const std::vector<std::string>& techStack, const std::string& sort, int64_t limit,
                                 const std::string& cursor) override;
  Result<http::Json> Search(const Context& ctx, const std::string& keyword, const std::vector<std::string>& categories,
                            const std::string& cursor, int64_t limit) override;
  Result<http::Json> GetByID(const Context& ctx, const std::string& projectID) override;
  Result<int64_t> GetCollectionCount(const Context& ctx, const std::string& projectID) override;

  // --- Submissions ---
  Result<http::Json> Create(const Context& ctx, int64_t userID, const http::Json& data) override;
  Result<http::Json> Update(const Context& ctx, int64_t userID, const std::string& projectID,
                            const http::Json& data) override;

  // --- Moderation and dashboard ---
  Result<std::vector<http::Json>> GetPending(const Context& ctx, int64_t offset, int64_t limit) override;
  Status UpdateProjectStatus(const Context& ctx, std::string_view id, std::string_view status,
                             std::string_view reason) override;

 private:
  // The only state; the constructor sets it and nothing reassigns it.
  std::shared_ptr<Database> db_;
};
