/*
 * Creates the course service and returns it behind a shared pointer.
 */
#include "service/course_internal.h"

std::shared_ptr<CourseService> NewCourseService(std::shared_ptr<CourseRepository> courseRepo) {
  return std::make_shared<courseService>(std::move(courseRepo));
}
