/*
 * Writes a User as the JSON record clients see, formatting both timestamps as RFC 3339 text.
 */
#include "handler/user_json.h"

#include "util/datetime.h"

namespace model {

void to_json(http::Json& out, const User& user) {
  // Starts from http::Record() and then sets each key in turn, replacing anything out held before.
  out = http::Record();
  out["id"] = user.id;
  out["username"] = user.username;
  out["nickname"] = user.nickname;
  out["email"] = user.email;
  out["avatar"] = user.avatar;
  out["description"] = user.description;
  out["face_photo"] = user.facePhoto;
  out["role"] = user.role;
  out["created_at"] = FormatRFC3339(user.createdAt);
  out["updated_at"] = FormatRFC3339(user.updatedAt);
}

}  // namespace model
