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
  // The tool data record holds "name", "link", "description", "description_detail", "category",
  // "tags", "images" and "tool_type". Create answers the submission's result object.
  virtual Result<http::Json> Create(const Context& ctx, int64_t userID, const http::Json& data) = 0;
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
