#pragma once

#include "http/json.h"
#include "model/user.h"

// The account as clients see it: id, username, nickname, email, avatar, description, face_photo,
// role, created_at, updated_at, in that order. The password hash is never part of it.
http::Json UserJson(const User& user);
