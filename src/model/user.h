#pragma once

#include <cstdint>
#include <string>

#include "util/datetime.h"

namespace model {

// The account record. The password hash never leaves the server.
struct User {
  int64_t id = 0;
  std::string username;
  std::string nickname;
  std::string email;
  std::string passwordHash;
  std::string avatar;
  std::string description;
  std::string facePhoto;
  std::string role;
  DateTime createdAt;
  DateTime updatedAt;
};

}  // namespace model
