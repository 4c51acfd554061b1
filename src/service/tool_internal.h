/*
 * Declares toolService, which holds its own shared pointer to the tool repository and declares
 * catalogue reads, engagement actions and submissions, each answering a Result of http::Json. The
 * engagement methods are defined in tool_engagement.cpp, and each one writes or reads through the
 * single repository pointer below.
 */
#pragma once

#include <memory>

#include "service/tool.h"

class toolService final : public ToolService {
 public:
  // The repository is shared, so it lives as long as any holder; explicit stops a bare shared
  // pointer from turning into a service without a visible call.
  explicit toolService(std::shared_ptr<ToolRepository> toolRepo) : toolRepo_(std::move(toolRepo)) {}

  // --- Catalogue browsing ---
  Result<http::Json> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                              const std::vector<std::string>& tags, const std::string& sort,
                              const std::string& cursor, int64_t pageSize) override;
  Result<http::Json> SearchTools(const Context& ctx, const std::string& keyword, const std::string& cursor,
                                 int64_t pageSize, const std::string& resourceType) override;
  Result<http::Json> GetTool(const Context& ctx, const std::string& resourceID, const std::string& resourceType,
                             int64_t userID) override;

  // --- Likes, collections, views and comments ---
  Result<http::Json> LikeTool(const Context& ctx, int64_t userID, std::string_view resourceID) override;
  Result<http::Json> UnlikeTool(const Context& ctx, int64_t userID, std::string_view resourceID) override;
  Result<http::Json> CollectTool(const Context& ctx, int64_t userID, std::string_view resourceID) override;
  Result<http::Json> UncollectTool(const Context& ctx, int64_t userID, std::string_view resourceID) override;
  // AddView takes no user, so a view is counted without regard to who looks.
  Result<http::Json> AddView(const Context& ctx, std::string_view resourceID) override;
  // The cursor arrives as text and is turned into a number before the repository call; limit is
  // passed through unchanged.
  Result<http::Json> GetComments(const Context& ctx, std::string_view resourceID, std::string_view cursor,
                                 int64_t limit) override;
  Result<http::Json> AddComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                std::string_view content) override;
  // The deletes take the user as well as the IDs and hand both to the repository, which decides
  // whether the delete goes ahead.
  Result<http::Json> DeleteComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                   std::string_view commentID) override;
  Result<http::Json> ReplyComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                  std::string_view commentID, std::string_view content) override;
  Result<http::Json> DeleteReply(const Context& ctx, int64_t userID, std::string_view resourceID,
                                 std::string_view commentID) override;
  Result<http::Json> LikeComment(const Context& ctx, int64_t userID, std::string_view resourceID,
                                 std::string_view commentID) override;

  // --- Submissions ---
  Result<http::Json> SubmitTool(const Context& ctx, int64_t userID, const model::ToolSubmitRequest& req) override;
  Result<http::Json> UpdateTool(const Context& ctx, int64_t userID, const std::string& resourceID,
                                const model::ToolSubmitRequest& req) override;

 private:
  // The only repository the engagement methods use, set once at construction.
  std::shared_ptr<ToolRepository> toolRepo_;
};
