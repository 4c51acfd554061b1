#pragma once

#include <memory>

#include "service/course.h"

class courseService final : public CourseService {
 public:
  explicit courseService(std::shared_ptr<CourseRepository> courseRepo) : courseRepo_(std::move(courseRepo)) {}

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---

 private:
  std::shared_ptr<CourseRepository> courseRepo_;
};
