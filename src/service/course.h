#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/json.h"
#include "model/user.h"
#include "repository/course_repository.h"
#include "util/context.h"
#include "util/error.h"

class CourseService {
 public:
  virtual ~CourseService() = default;

  // --- Catalogue browsing ---

  // --- Likes, collections, views and comments ---

  // --- Submissions ---
};

std::shared_ptr<CourseService> NewCourseService(std::shared_ptr<CourseRepository> courseRepo);
