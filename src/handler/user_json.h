#pragma once

#include "http/json.h"
#include "model/user.h"

// In the records' namespace, where the JSON library looks for to_json.
namespace model {

// The account as clients see it: id, username, nickname, email, avatar, description, face_photo,
// role, created_at, updated_at, in that order. The password hash is never part of it.
void to_json(http::Json& out, const User& user);

}  // namespace model
