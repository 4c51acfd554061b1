/*
 * Builds an account's client JSON record field by field, with both timestamps as RFC 3339 text and
 * the password hash left out.
 */
#include "model/user_json.h"

#include "util/datetime.h"

http::Json UserJson(const User& user) {
  auto out = http::Record();
  out["id"] = user.ID;
  out["username"] = user.Username;
  out["nickname"] = user.Nickname;
  out["email"] = user.Email;
  out["avatar"] = user.Avatar;
  out["description"] = user.Description;
  out["face_photo"] = user.FacePhoto;
  out["role"] = user.Role;
  out["created_at"] = FormatRFC3339(user.CreatedAt);
  out["updated_at"] = FormatRFC3339(user.UpdatedAt);
  return out;
}
