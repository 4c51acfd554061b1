#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "model/dashboard.h"
#include "model/user.h"
#include "util/context.h"
#include "util/error.h"

namespace repository {

// Every SQL statement on the user tables and the user's dashboard. Rows leave as plain structs;
// nothing above this layer sees a connection.
class UserRepository final {
 public:
  explicit UserRepository(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // --- Accounts ---
  // Sets user.id to the new row's id.
  Status Create(const Context& ctx, model::User& user);
  // The lookups answer nothing (and no error) when no row matches. GetById leaves the password
  // hash empty; the others read it.
  Result<std::optional<model::User>> GetById(const Context& ctx, int64_t id);
  Result<std::optional<model::User>> GetByUsername(const Context& ctx, std::string_view username);
  Result<std::optional<model::User>> GetByEmail(const Context& ctx, std::string_view email);
  Result<std::optional<model::User>> GetByNickname(const Context& ctx, std::string_view nickname);
  // Nickname, avatar, description and face photo from the record.
  Status Update(const Context& ctx, const model::User& user);
  Status UpdatePassword(const Context& ctx, int64_t id, std::string_view hash);
  Status UpdateEmail(const Context& ctx, int64_t id, std::string_view email);
  Status SetRole(const Context& ctx, int64_t id, std::string_view role);
  // Certify codes, kept as SHA-256 digests. UseCertifyCode marks a matching live code used in one
  // statement and says whether one was; a refusal counts against every live code of the address.
  Status CreateCertifyCode(const Context& ctx, std::string_view email, std::string_view codeHash);
  Result<bool> UseCertifyCode(const Context& ctx, std::string_view email, std::string_view codeHash);
  Status CountCertifyCodeFailure(const Context& ctx, std::string_view email);

  // --- Dashboard ---
  // The user's collected resources of one kind, newest collection first; each item is traced.
  Result<std::vector<model::CollectedTool>> GetCollectedTools(const Context& ctx, int64_t userId);
  Result<std::vector<model::CollectedProject>> GetCollectedProjects(const Context& ctx, int64_t userId);
  Result<std::vector<model::CollectedCourse>> GetCollectedCourses(const Context& ctx, int64_t userId);
  // Removes one collection row; the resource's counter goes down only when a row went.
  Status DeleteCollection(const Context& ctx, int64_t userId, std::string_view resourceType, int64_t resourceId);
  // What the user submitted, authored or contributed to, newest first.
  Result<std::vector<model::Submission>> GetSubmittedTools(const Context& ctx, int64_t userId);
  Result<std::vector<model::Submission>> GetAuthoredProjects(const Context& ctx, int64_t userId);
  Result<std::vector<model::CourseSubmission>> GetContributedCourses(const Context& ctx, int64_t userId);
  // Ownership test of a tool (submitter) or project (author); reads no status despite its name.
  Status GetResourceStatus(const Context& ctx, std::string_view resourceType, std::string_view resourceId,
                           int64_t userId);
  Result<std::string> GetResourceOldStatus(const Context& ctx, std::string_view resourceType,
                                           std::string_view resourceId);
  Status LogStatusChange(const Context& ctx, std::string_view resourceType, std::string_view resourceId,
                         std::string_view oldStatus, std::string_view newStatus, int64_t operatorId);
  // Whether the database, comparing as it compares status values, takes `status` for "approved".
  Result<bool> IsApprovedStatus(const Context& ctx, std::string_view status);

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace repository
