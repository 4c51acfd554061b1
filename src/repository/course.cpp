/*
 * Creates a courseRepository that takes over the shared database handle.
 */
#include "repository/course_internal.h"

std::shared_ptr<CourseRepository> NewCourseRepository(std::shared_ptr<Database> db) {
  return std::make_shared<courseRepository>(std::move(db));
}
