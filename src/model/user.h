#pragma once

#include <cstdint>
#include <string>

#include "util/datetime.h"

// The account record. The password hash never leaves the server.
struct User {
  int64_t ID = 0;
  std::string Username;
  std::string Nickname;
  std::string Email;
  std::string Password;
  std::string Avatar;
  std::string Description;
  std::string FacePhoto;
  std::string Role;
  DateTime CreatedAt;
  DateTime UpdatedAt;
};
