/*
 * Declares courseRepository, a final implementation of CourseRepository whose catalogue,
 * submission and moderation operations each work through the one Database handle it holds.
 */
#pragma once

#include <memory>

#include "repository/course_repository.h"

// The implementation's declaration, shared by the source files that define its operations.
class courseRepository final : public CourseRepository {
 public:
  // Shares ownership of the handle, so the database lives at least as long as the repository.
  explicit courseRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // --- Catalogue browsing ---
  Result<http::Json> GetCourses(const Context& ctx, const std::string& semester,
                                const std::vector<std::string>& categories, const std::string& sort, int64_t limit,
                                int64_t cursor) override;
  // Unlike GetCourses, search takes no semester or sort; limit comes before cursor in both.
  Result<http::Json> Search(const Context& ctx, const std::string& keyword, const std::vector<std::string>& categories,
                            int64_t limit, int64_t cursor) override;
  Result<http::Json> GetByID(const Context& ctx, const std::string& courseID) override;
  Result<http::Json> GetResources(const Context& ctx, const std::string& courseID) override;
  Result<std::string> DownloadTextbook(const Context& ctx, const std::string& courseID,
                                       const std::string& textbookID) override;
  Result<bool> CheckUserLike(const Context& ctx, int64_t userID, const std::string& courseID) override;
  Result<bool> CheckUserCollect(const Context& ctx, int64_t userID, const std::string& courseID) override;

  // --- Submissions ---
  Result<http::Json> Create(const Context& ctx, int64_t userID, const http::Json& data) override;
  Result<http::Json> UploadResource(const Context& ctx, int64_t userID, const std::string& courseID,
                                    const http::Json& data) override;

  // --- Moderation and dashboard ---
  Result<std::vector<http::Json>> GetPending(const Context& ctx, int64_t offset, int64_t limit) override;
  // The id, status and reason are string_views, so the caller must keep their text alive for the
  // whole call.
  Status UpdateCourseStatus(const Context& ctx, std::string_view id, std::string_view status,
                            std::string_view reason) override;

 private:
  // Set once in the constructor and never reassigned in this declaration.
  std::shared_ptr<Database> db_;
};
