#pragma once

#include <atomic>
#include <memory>

#include "repository/tool_repository.h"

// The implementation's declaration, shared by the source files that define its operations.
class toolRepository final : public ToolRepository {
 public:
  explicit toolRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // --- Catalogue browsing ---
  Result<http::Json> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                              const std::vector<std::string>& tags, const std::string& sort,
                              const std::string& cursor, int64_t pageSize) override;
  Result<http::Json> Search(const Context& ctx, const std::string& keyword, const std::string& cursor,
                            int64_t pageSize) override;
  Result<http::Json> GetByID(const Context& ctx, const std::string& resourceID) override;
  Result<int64_t> GetViews(const Context& ctx, const std::string& resourceID) override;
  Result<int64_t> GetCollectionCount(const Context& ctx, const std::string& resourceID) override;
  Result<bool> CheckUserLike(const Context& ctx, int64_t userID, const std::string& resourceID) override;
  Result<bool> CheckUserCollect(const Context& ctx, int64_t userID, const std::string& resourceID) override;

  // --- Submissions ---
  Result<http::Json> Create(const Context& ctx, int64_t userID, const http::Json& data) override;
  Status CheckUpdatable(const Context& ctx, const std::string& resourceID, int64_t userID) override;
  Status UpdateTool(const Context& ctx, const std::string& resourceID, int64_t userID,
                    const http::Json& data) override;

  // --- Moderation and dashboard ---
  Result<std::vector<http::Json>> GetPending(const Context& ctx, int64_t offset, int64_t limit) override;
  Status UpdateToolStatus(const Context& ctx, std::string_view id, std::string_view status,
                          std::string_view reason) override;

 private:
  // Whether tools.tool_type exists. A "yes" is kept for the life of the process and asked
  // again only when a statement naming the column reports it unknown; a "no" (an older
  // database) is asked on every read, so a column added while the server runs is seen at once.
  bool HasTypeColumn(const Context& ctx);
  bool ProbeTypeColumn(const Context& ctx);
  // Runs the statement for the column's presence; withType tells which one answered.
  Result<db::Rows> QueryByTypeColumn(const Context& ctx, std::string_view withSql, std::string_view withoutSql,
                                     const db::Params& params, bool& withType);

  std::shared_ptr<Database> db_;
  std::atomic<bool> typeColumnSeen_{false};
};
