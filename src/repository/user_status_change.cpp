/*
 * Answers the status-change questions for tools and projects and writes the status-change log. The
 * ownership test checks the submitter of a tool or the authors of a project, and the stored status
 * can be read, as can whether a text counts as approved. Ownership and old-status reads pick their
 * SQL by resource type and refuse any other type. The log insert records what it is given, stamped
 * with the database clock. The methods share only the database handle and need no call order.
 */
#include "repository/user_repository.h"

namespace repository {

namespace {

constexpr std::string_view kSelectToolSubmitter = "SELECT submitter_id FROM tools WHERE resource_id = ?";
constexpr std::string_view kCountProjectAuthor =
    "SELECT COUNT(*) FROM project_authors WHERE project_id = ? AND user_id = ?";
constexpr std::string_view kSelectToolStatus = "SELECT status FROM tools WHERE resource_id = ?";
constexpr std::string_view kSelectProjectStatus = "SELECT status FROM projects WHERE project_id = ?";
constexpr std::string_view kInsertStatusLog =
    "INSERT INTO resource_status_logs (resource_type, resource_id, old_status, new_status, operator_id, operate_time) "
    "VALUES (?, ?, ?, ?, ?, NOW())";
// The collation of the status columns of tools and projects: case, accents and trailing blanks
// make no difference, exactly as when the database compares stored statuses.
constexpr std::string_view kIsApprovedStatus = "SELECT ? = _utf8mb4'approved' COLLATE utf8mb4_unicode_ci";

}  // namespace

Status UserRepository::GetResourceStatus(const Context& ctx, std::string_view resourceType,
                                         std::string_view resourceId, int64_t userId) {
  if (resourceType == "tool") {
    auto submitter = db_->QueryInt(ctx, kSelectToolSubmitter, resourceId);
    // Any failure of the read is reported as "resource not found", without the underlying error.
    if (!submitter) return Fail("resource not found");
    if (*submitter != userId) return Fail("unauthorized: user is not the submitter");
    return {};
  }
  if (resourceType == "project") {
    // COUNT(*) always yields one row, so a project that does not exist and one the user did not
    // author both give 0 and the answer "not the author".
    auto count = db_->QueryInt(ctx, kCountProjectAuthor, resourceId, userId);
    if (!count) return Fail("resource not found");
    if (*count == 0) return Fail("unauthorized: user is not the author");
    return {};
  }
  return Fail("invalid resource type");
}

Result<std::string> UserRepository::GetResourceOldStatus(const Context& ctx, std::string_view resourceType,
                                                         std::string_view resourceId) {
  std::string_view sql;
  if (resourceType == "tool") sql = kSelectToolStatus;
  if (resourceType == "project") sql = kSelectProjectStatus;
  if (sql.empty()) return Fail("invalid resource type");
  // The id is bound as text, leaving any conversion to the database.
  auto row = db_->QueryRow(ctx, sql, resourceId);
  if (!row) return Fail(row.error());
  return row->Text(0);
}

Status UserRepository::LogStatusChange(const Context& ctx, std::string_view resourceType, std::string_view resourceId,
                                       std::string_view oldStatus, std::string_view newStatus, int64_t operatorId) {
  auto done = db_->Exec(ctx, kInsertStatusLog, resourceType, resourceId, oldStatus, newStatus, operatorId);
  if (!done) return Fail(done.error());
  return {};
}

Result<bool> UserRepository::IsApprovedStatus(const Context& ctx, std::string_view status) {
  auto equal = db_->QueryInt(ctx, kIsApprovedStatus, status);
  if (!equal) return Fail(equal.error());
  // The comparison yields 1 or 0, and any nonzero value counts as approved.
  return *equal != 0;
}

}  // namespace repository
