#pragma once

#include <memory>

#include "repository/course_repository.h"

// The implementation's declaration, shared by the source files that define its operations.
class courseRepository final : public CourseRepository {
 public:
  explicit courseRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---

  // --- Moderation and dashboard ---

 private:
  std::shared_ptr<Database> db_;
};
