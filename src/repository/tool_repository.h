#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "model/catalogue.h"
#include "model/user.h"
#include "repository/tool_shares.h"
#include "util/context.h"
#include "util/error.h"

namespace repository {

// Every SQL statement on the tool tables. Rows leave as plain structs; nothing above this layer
// sees a connection.
class ToolRepository final {
 public:
  // sharesMaxAge: how long the estimate of how common each tag is, by which a tagged page's
  // plan is chosen, is kept before it is read again.
  explicit ToolRepository(std::shared_ptr<Database> db,
                          std::chrono::steady_clock::duration sharesMaxAge = std::chrono::minutes(5))
      : db_(std::move(db)), shares_(sharesMaxAge) {}

  // --- Catalogue browsing ---
  Result<model::ToolPage> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                              const std::vector<std::string>& tags, const std::string& sort,
                              const std::string& cursor, int64_t pageSize);
  Result<model::ToolPage> Search(const Context& ctx, const std::string& keyword, const std::string& cursor,
                                 int64_t pageSize);
  // The caller's own flags are left unset. The id goes to the database as the text that came.
  Result<model::ToolDetail> GetByID(const Context& ctx, const std::string& resourceID);
  // The `views` the detail read would answer, from its row alone (with the same debug lines);
  // a tool view answers its count through this read.
  Result<int64_t> GetViews(const Context& ctx, const std::string& resourceID);
  // The caller's own like and collection.
  Result<bool> CheckUserLike(const Context& ctx, int64_t userID, const std::string& resourceID);
  Result<bool> CheckUserCollect(const Context& ctx, int64_t userID, const std::string& resourceID);

  // --- Submissions ---
  Result<model::SubmissionAnswer> Create(const Context& ctx, int64_t userID, const model::ToolRecord& tool);
  // The refusals of UpdateTool, without writing: the row, its submitter, its status.
  Status CheckUpdatable(const Context& ctx, const std::string& resourceID, int64_t userID);
  // Only the submitter, only while pending; tags and images are replaced.
  Status UpdateTool(const Context& ctx, const std::string& resourceID, int64_t userID,
                    const model::ToolRecord& tool);

  // --- Moderation and dashboard ---
  // One page of waiting tools, newest first, as items of the administrators' queue (still answer
  // values: the administrators' service reads them as such).
  Result<std::vector<model::PendingTool>> GetPending(const Context& ctx, int64_t offset, int64_t limit);
  // Sets status and audit time; the reason only when it is not empty. An id without a row is no error.
  Status UpdateToolStatus(const Context& ctx, std::string_view id, std::string_view status,
                          std::string_view reason);

 private:
  // Whether tools.tool_type exists (an older database lacks it). Asked on the first read and
  // kept; asked again only when a statement naming the column reports it unknown. A column
  // added while the server runs is seen after a restart.
  bool HasTypeColumn(const Context& ctx);
  bool ProbeTypeColumn(const Context& ctx);
  // Runs the statement for the column's presence; withType tells which one answered.
  Result<db::Rows> QueryByTypeColumn(const Context& ctx, std::string_view withSql, std::string_view withoutSql,
                                     const db::Params& params, bool& withType);

  std::shared_ptr<Database> db_;
  enum class Column : uint8_t { Unknown, Present, Absent };
  std::atomic<Column> typeColumn_{Column::Unknown};
  ToolSharesCache shares_;
  // Set when a statement names the (status, category, created_at) index and the database lacks it.
  std::atomic<bool> categoryIndexMissing_{false};
  // Set when the database refuses a per-statement setting (a server other than MariaDB).
  std::atomic<bool> statementSettingsRefused_{false};
};

}  // namespace repository

