#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "model/submission_requests.h"
#include "repository/tool_repository.h"
#include "util/context.h"
#include "util/error.h"
#include "util/image.h"

class ToolService {
 public:
  virtual ~ToolService() = default;

  // --- Catalogue browsing ---
  // Envelopes {"message": "success", "data": ...}; repository errors pass unchanged.
  virtual Result<http::Json> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                                      const std::vector<std::string>& tags, const std::string& sort,
                                      const std::string& cursor, int64_t pageSize) = 0;
  virtual Result<http::Json> SearchTools(const Context& ctx, const std::string& keyword, const std::string& cursor,
                                         int64_t pageSize, const std::string& resourceType) = 0;
  virtual Result<http::Json> GetTool(const Context& ctx, const std::string& resourceID,
                                     const std::string& resourceType, int64_t userID) = 0;

  // --- Likes, collections, views and comments ---
  virtual Result<http::Json> LikeTool(const Context& ctx, int64_t userID, std::string_view resourceID) = 0;
  virtual Result<http::Json> UnlikeTool(const Context& ctx, int64_t userID, std::string_view resourceID) = 0;
  virtual Result<http::Json> CollectTool(const Context& ctx, int64_t userID, std::string_view resourceID) = 0;
  virtual Result<http::Json> UncollectTool(const Context& ctx, int64_t userID, std::string_view resourceID) = 0;
  virtual Result<http::Json> AddView(const Context& ctx, std::string_view resourceID) = 0;
  virtual Result<http::Json> GetComments(const Context& ctx, std::string_view resourceID, std::string_view cursor,
                                         int64_t limit) = 0;
  virtual Result<http::Json> AddComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                        std::string_view content) = 0;
  virtual Result<http::Json> DeleteComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                           std::string_view commentID) = 0;
  virtual Result<http::Json> ReplyComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                          std::string_view commentID, std::string_view content) = 0;
  virtual Result<http::Json> DeleteReply(const Context& ctx, int64_t userID, std::string_view resourceID,
                                         std::string_view commentID) = 0;
  virtual Result<http::Json> LikeComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                         std::string_view commentID) = 0;

  // --- Submissions ---
  // {"message": "Tool submitted successfully", "data": result object}; images are stored first.
  virtual Result<http::Json> SubmitTool(const Context& ctx, int64_t userID, const model::ToolSubmitRequest& req) = 0;
  // {"message": "Tool updated successfully"}.
  virtual Result<http::Json> UpdateTool(const Context& ctx, int64_t userID, const std::string& resourceID,
                                        const model::ToolSubmitRequest& req) = 0;
};

// Submitted pictures are kept in `images`.
std::shared_ptr<ToolService> NewToolService(std::shared_ptr<ToolRepository> toolRepo,
                                            std::shared_ptr<const utils::ImageStore> images);
