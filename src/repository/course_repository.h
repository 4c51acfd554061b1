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

// Every SQL statement on the course tables. Rows leave as plain structs or answer values;
// nothing above this layer sees a connection.
class CourseRepository {
 public:
  virtual ~CourseRepository() = default;

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
  // The course data record holds "name", "semester", "credit", "teacher", "category", "cover" and
  // "resources"; the resource record "file", "resource", "description" and "tags". Both answer
  // their result objects.
  virtual Result<http::Json> Create(const Context& ctx, int64_t userID, const http::Json& data) = 0;
  virtual Result<http::Json> UploadResource(const Context& ctx, int64_t userID, const std::string& courseID,
                                            const http::Json& data) = 0;

  // --- Moderation and dashboard ---
  // One page of the course queue (one item per course and contributor), newest first.
  virtual Result<std::vector<http::Json>> GetPending(const Context& ctx, int64_t offset, int64_t limit) = 0;
  // Writes the status where the optional column exists, and always a status-log row.
  virtual Status UpdateCourseStatus(const Context& ctx, std::string_view id, std::string_view status,
                                    std::string_view reason) = 0;
};

std::shared_ptr<CourseRepository> NewCourseRepository(std::shared_ptr<Database> db);
