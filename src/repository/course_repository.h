#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "model/catalogue.h"
#include "model/user.h"
#include "util/context.h"
#include "util/error.h"

namespace repository {

// Every SQL statement on the course tables. Rows leave as plain structs; nothing above this
// layer sees a connection.
class CourseRepository final {
 public:
  explicit CourseRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // --- Catalogue browsing ---
  Result<model::CoursePage> GetCourses(const Context& ctx, const std::string& semester,
                                const std::vector<std::string>& categories, const std::string& sort,
                                int64_t limit, int64_t cursor);
  Result<model::CourseSearchPage> Search(const Context& ctx, const std::string& keyword,
                                         const std::vector<std::string>& categories, int64_t limit, int64_t cursor);
  // The caller's own flags are left unset. The id goes to the database as the text that came.
  Result<model::CourseDetail> GetByID(const Context& ctx, const std::string& courseID);
  Result<model::CourseResources> GetResources(const Context& ctx, const std::string& courseID);
  // The stored location of an uploaded resource of that course.
  Result<std::string> DownloadTextbook(const Context& ctx, const std::string& courseID,
                                       const std::string& textbookID);
  // The caller's own like and collection, for the detail.
  Result<bool> CheckUserLike(const Context& ctx, int64_t userID, const std::string& courseID);
  Result<bool> CheckUserCollect(const Context& ctx, int64_t userID, const std::string& courseID);

  // --- Submissions ---
  Result<model::SubmissionAnswer> Create(const Context& ctx, int64_t userID, const model::CourseRecord& course);
  Result<model::ResourceUploadAnswer> UploadResource(const Context& ctx, int64_t userID, const std::string& courseID,
                                                     const model::CourseResourceRecord& resource);

  // --- Moderation and dashboard ---
  // One page of the course queue (one item per course and contributor), newest first.
  Result<std::vector<model::PendingCourse>> GetPending(const Context& ctx, int64_t offset, int64_t limit);
  // Writes the status where the optional column exists, and always a status-log row.
  Status UpdateCourseStatus(const Context& ctx, std::string_view id, std::string_view status,
                            std::string_view reason);

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace repository

