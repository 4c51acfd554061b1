/*
 * Reads and writes rows of the users table. Lookups by id, username, email or nickname share one
 * column layout: ScanUser turns a row into a model::User, and FirstUser turns "no rows" into an
 * empty optional, so a missing user is not an error. Only the username, email and nickname lookups
 * read the password hash. Every write stamps its times from the application clock through Stamp,
 * not the database's NOW().
 */
#include <optional>
#include <string>

#include "repository/user_repository.h"
#include "util/datetime.h"

namespace repository {

namespace {

constexpr std::string_view kInsertUser =
    "INSERT INTO users (username, nickname, email, password, avatar, description, face_photo, role, "
    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// This lookup leaves out the password column, and ScanUser is called without it.
constexpr std::string_view kSelectUserByID =
    "SELECT id, username, nickname, email, COALESCE(avatar, ''), COALESCE(description, ''), "
    "COALESCE(face_photo, ''), role, created_at, updated_at FROM users WHERE id = ?";

constexpr std::string_view kSelectUserByUsername =
    "SELECT id, username, nickname, email, COALESCE(avatar, ''), COALESCE(description, ''), "
    "COALESCE(face_photo, ''), role, created_at, updated_at, password FROM users WHERE username = ?";

constexpr std::string_view kSelectUserByEmail =
    "SELECT id, username, nickname, email, COALESCE(avatar, ''), COALESCE(description, ''), "
    "COALESCE(face_photo, ''), role, created_at, updated_at, password FROM users WHERE email = ?";

constexpr std::string_view kSelectUserByNickname =
    "SELECT id, username, nickname, email, COALESCE(avatar, ''), COALESCE(description, ''), "
    "COALESCE(face_photo, ''), role, created_at, updated_at, password FROM users WHERE nickname = ?";

constexpr std::string_view kUpdateUserProfile =
    "UPDATE users SET nickname = ?, avatar = ?, description = ?, face_photo = ?, updated_at = ? WHERE id = ?";

constexpr std::string_view kUpdateUserPassword = "UPDATE users SET password = ?, updated_at = ? WHERE id = ?";

constexpr std::string_view kUpdateUserEmail = "UPDATE users SET email = ?, updated_at = ? WHERE id = ?";

constexpr std::string_view kUpdateUserRole = "UPDATE users SET role = ?, updated_at = ? WHERE id = ?";

// The application clock, as the DATETIME columns take it.
std::string Stamp() { return FormatSpace(Now()); }

// Columns 0-9 as the selects above name them; the password, when read, is column 10.
Result<model::User> ScanUser(const db::Row& row, bool withPassword) {
  model::User user;
  // The id and both times must scan, or the whole user fails; the text columns fall back through
  // TextOr.
  auto id = row.Int(0);
  if (!id) return std::unexpected(id.error());
  user.id = *id;
  user.username = row.TextOr(1);
  user.nickname = row.TextOr(2);
  user.email = row.TextOr(3);
  user.avatar = row.TextOr(4);
  user.description = row.TextOr(5);
  user.facePhoto = row.TextOr(6);
  user.role = row.TextOr(7);
  auto created = row.Time(8);
  if (!created) return std::unexpected(created.error());
  user.createdAt = *created;
  auto updated = row.Time(9);
  if (!updated) return std::unexpected(updated.error());
  user.updatedAt = *updated;
  // Column 10 is read only when asked for; otherwise passwordHash keeps its default.
  if (withPassword) user.passwordHash = row.TextOr(10);
  return user;
}

Result<std::optional<model::User>> FirstUser(const Result<db::Row>& row, bool withPassword) {
  if (!row) {
    // Only the no-rows case becomes an empty optional; any other error is passed on.
    if (IsNoRows(row.error())) return std::optional<model::User>();
    return std::unexpected(row.error());
  }
  auto user = ScanUser(*row, withPassword);
  if (!user) return std::unexpected(user.error());
  return std::optional<model::User>(*std::move(user));
}

// Rows affected are ignored, so an update naming an id with no row still succeeds.
Status Done(const Result<db::ExecResult>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

}  // namespace

Status UserRepository::Create(const Context& ctx, model::User& user) {
  // One stamp serves both created_at and updated_at, so a new row has them equal.
  std::string now = Stamp();
  auto result = db_->Exec(ctx, kInsertUser, user.username, user.nickname, user.email, user.passwordHash, user.avatar,
                          user.description, user.facePhoto, user.role, now, now);
  if (!result) return std::unexpected(result.error());
  // The generated id is written back into the caller's user.
  user.id = static_cast<int64_t>(result->lastInsertId);
  return {};
}

Result<std::optional<model::User>> UserRepository::GetById(const Context& ctx, int64_t id) {
  // The id lookup never carries the password hash.
  return FirstUser(db_->QueryRow(ctx, kSelectUserByID, id), false);
}

Result<std::optional<model::User>> UserRepository::GetByUsername(const Context& ctx, std::string_view username) {
  // The username, email and nickname lookups carry the hash, for password checks.
  return FirstUser(db_->QueryRow(ctx, kSelectUserByUsername, username), true);
}

Result<std::optional<model::User>> UserRepository::GetByEmail(const Context& ctx, std::string_view email) {
  return FirstUser(db_->QueryRow(ctx, kSelectUserByEmail, email), true);
}

Result<std::optional<model::User>> UserRepository::GetByNickname(const Context& ctx, std::string_view nickname) {
  return FirstUser(db_->QueryRow(ctx, kSelectUserByNickname, nickname), true);
}

Status UserRepository::Update(const Context& ctx, const model::User& user) {
  // Only nickname, avatar, description and face photo change here; password, email and role each
  // have their own method.
  return Done(db_->Exec(ctx, kUpdateUserProfile, user.nickname, user.avatar, user.description, user.facePhoto,
                        Stamp(), user.id));
}

Status UserRepository::UpdatePassword(const Context& ctx, int64_t id, std::string_view hash) {
  return Done(db_->Exec(ctx, kUpdateUserPassword, hash, Stamp(), id));
}

Status UserRepository::UpdateEmail(const Context& ctx, int64_t id, std::string_view email) {
  return Done(db_->Exec(ctx, kUpdateUserEmail, email, Stamp(), id));
}

Status UserRepository::SetRole(const Context& ctx, int64_t id, std::string_view role) {
  // The role is written as given.
  return Done(db_->Exec(ctx, kUpdateUserRole, role, Stamp(), id));
}

}  // namespace repository
