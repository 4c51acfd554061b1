#pragma once

#include <memory>

#include "service/project.h"

class projectService final : public ProjectService {
 public:
  explicit projectService(std::shared_ptr<ProjectRepository> projectRepo) : projectRepo_(std::move(projectRepo)) {}

  // --- Catalogue browsing ---
  Result<http::Json> GetProjects(const Context& ctx, const std::string& category,
                                 const std::vector<std::string>& techStack, const std::string& sort, int64_t limit,
                                 const std::string& cursor, const std::string& resourceType) override;
  Result<http::Json> SearchProjects(const Context& ctx, const std::string& keyword,
                                    const std::vector<std::string>& categories, const std::string& cursor,
                                    int64_t limit) override;
  Result<http::Json> GetProject(const Context& ctx, const std::string& projectID) override;

  // --- Likes, collections, views and comments ---
  Result<http::Json> LikeProject(const Context& ctx, int64_t userID, std::string_view projectID) override;
  Result<http::Json> UnlikeProject(const Context& ctx, int64_t userID, std::string_view projectID) override;
  Result<http::Json> CollectProject(const Context& ctx, int64_t userID, std::string_view projectID) override;
  Result<http::Json> UncollectProject(const Context& ctx, int64_t userID, std::string_view projectID) override;
  Result<http::Json> AddView(const Context& ctx, std::string_view projectID) override;
  Result<http::Json> GetComments(const Context& ctx, std::string_view projectID, int64_t cursor,
                                 int64_t limit) override;
  Result<http::Json> AddComment(const Context& ctx, int64_t userID, std::string_view projectID,
                                std::string_view content) override;
  Result<http::Json> DeleteComment(const Context& ctx, int64_t userID, std::string_view projectID,
                                   std::string_view commentID) override;
  Result<http::Json> ReplyComment(const Context& ctx, int64_t userID, std::string_view projectID,
                                  std::string_view commentID, std::string_view content) override;
  Result<http::Json> DeleteReply(const Context& ctx, int64_t userID, std::string_view projectID,
                                 std::string_view commentID) override;
  Result<http::Json> LikeComment(const Context& ctx, int64_t userID, std::string_view commentID) override;

  // --- Submissions ---
  Result<http::Json> UploadProject(const Context& ctx, int64_t userID, const model::ProjectUploadRequest& req) override;
  Result<http::Json> UpdateProject(const Context& ctx, int64_t userID, const std::string& projectID,
                                   const model::ProjectUploadRequest& req) override;

 private:
  std::shared_ptr<ProjectRepository> projectRepo_;
};
