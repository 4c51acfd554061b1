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

// Every SQL statement on the tool tables. Rows leave as plain structs or answer values;
// nothing above this layer sees a connection.
class ToolRepository {
 public:
  virtual ~ToolRepository() = default;

  // --- Catalogue browsing ---
  // Lists and details are answer values: list items (null for an empty page) and the detail object.
  virtual Result<http::Json> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                                      const std::vector<std::string>& tags, const std::string& sort,
                                      const std::string& cursor, int64_t pageSize) = 0;
  virtual Result<http::Json> Search(const Context& ctx, const std::string& keyword, const std::string& cursor,
                                    int64_t pageSize) = 0;
  virtual Result<http::Json> GetByID(const Context& ctx, const std::string& resourceID) = 0;
  // The `views` the detail read would answer, from its row alone (with the same debug lines);
  // a tool view answers its count through this read.
  virtual Result<int64_t> GetViews(const Context& ctx, const std::string& resourceID) = 0;
  // The detail's collection count and the caller's own like and collection.
  virtual Result<int64_t> GetCollectionCount(const Context& ctx, const std::string& resourceID) = 0;
  virtual Result<bool> CheckUserLike(const Context& ctx, int64_t userID, const std::string& resourceID) = 0;
  virtual Result<bool> CheckUserCollect(const Context& ctx, int64_t userID, const std::string& resourceID) = 0;

  // --- Submissions ---
  // The tool data record holds "name", "link", "description", "description_detail", "category",
  // "tags", "images" and "tool_type". Create answers the submission's result object.
  virtual Result<http::Json> Create(const Context& ctx, int64_t userID, const http::Json& data) = 0;
  // The refusals of UpdateTool, without writing: the row, its submitter, its status.
  virtual Status CheckUpdatable(const Context& ctx, const std::string& resourceID, int64_t userID) = 0;
  // Only the submitter, only while pending; tags and images are replaced.
  virtual Status UpdateTool(const Context& ctx, const std::string& resourceID, int64_t userID,
                            const http::Json& data) = 0;

  // --- Moderation and dashboard ---
  // One page of waiting tools, newest first, as items of the administrators' queue.
  virtual Result<std::vector<http::Json>> GetPending(const Context& ctx, int64_t offset, int64_t limit) = 0;
  // Sets status and audit time; the reason only when it is not empty. An id without a row is no error.
  virtual Status UpdateToolStatus(const Context& ctx, std::string_view id, std::string_view status,
                                  std::string_view reason) = 0;
};

std::shared_ptr<ToolRepository> NewToolRepository(std::shared_ptr<Database> db);
