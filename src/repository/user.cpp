/*
 * Builds the user repository's implementation over the given database and returns it through its
 * interface.
 */
#include "repository/user_internal.h"

std::shared_ptr<UserRepository> NewUserRepository(std::shared_ptr<Database> db) {
  return std::make_shared<userRepository>(std::move(db));
}
