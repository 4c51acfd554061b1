#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "http/json.h"
#include "model/user.h"
#include "util/context.h"
#include "util/error.h"

// Every SQL statement on the user tables. Rows leave as plain structs or answer values;
// nothing above this layer sees a connection.
class UserRepository {
 public:
  virtual ~UserRepository() = default;

  // --- Accounts ---
  // Sets user.ID to the new row's id.
  virtual Status Create(const Context& ctx, User& user) = 0;
  // The lookups answer nothing (and no error) when no row matches. GetByID leaves Password empty;
  // the others read it.
  virtual Result<std::optional<User>> GetByID(const Context& ctx, int64_t id) = 0;
  virtual Result<std::optional<User>> GetByUsername(const Context& ctx, std::string_view username) = 0;
  virtual Result<std::optional<User>> GetByEmail(const Context& ctx, std::string_view email) = 0;
  virtual Result<std::optional<User>> GetByNickname(const Context& ctx, std::string_view nickname) = 0;
  // Nickname, avatar, description and face photo from the record.
  virtual Status Update(const Context& ctx, const User& user) = 0;
  virtual Status UpdatePassword(const Context& ctx, int64_t id, std::string_view hash) = 0;
  virtual Status UpdateEmail(const Context& ctx, int64_t id, std::string_view email) = 0;
  virtual Status SetRole(const Context& ctx, int64_t id, std::string_view role) = 0;
  // Certify codes, kept as SHA-256 digests. UseCertifyCode marks a matching live code used in one
  // statement and says whether one was; a refusal counts against every live code of the address.
  virtual Status CreateCertifyCode(const Context& ctx, std::string_view email, std::string_view codeHash) = 0;
  virtual Result<bool> UseCertifyCode(const Context& ctx, std::string_view email, std::string_view codeHash) = 0;
  virtual Status CountCertifyCodeFailure(const Context& ctx, std::string_view email) = 0;

  // --- Dashboard ---
  // The user's collected resources of one kind, newest collection first.
  virtual Result<std::vector<http::Json>> GetCollections(const Context& ctx, int64_t userID,
                                                         std::string_view resourceType) = 0;
  // Removes one collection row; the resource's counter goes down only when a row went.
  virtual Status DeleteCollection(const Context& ctx, int64_t userID, std::string_view resourceType,
                                  int64_t resourceID) = 0;
  // What the user submitted of one kind ("tool", "project", "course"), newest first.
  virtual Result<std::vector<http::Json>> GetUserSubmissions(const Context& ctx, int64_t userID,
                                                             std::string_view resourceType) = 0;
  // The same for the status view, which has no course group.
  virtual Result<std::vector<http::Json>> GetUserPendingItems(const Context& ctx, int64_t userID,
                                                              std::string_view resourceType) = 0;
  // Ownership test of a tool (submitter) or project (author); reads no status despite its name.
  virtual Status GetResourceStatus(const Context& ctx, std::string_view resourceType, std::string_view resourceID,
                                   int64_t userID) = 0;
  virtual Result<std::string> GetResourceOldStatus(const Context& ctx, std::string_view resourceType,
                                                   std::string_view resourceID) = 0;
  virtual Status LogStatusChange(const Context& ctx, std::string_view resourceType, std::string_view resourceID,
                                 std::string_view oldStatus, std::string_view newStatus, int64_t operatorID) = 0;
  // Whether the database, comparing as it compares status values, takes `status` for "approved".
  virtual Result<bool> IsApprovedStatus(const Context& ctx, std::string_view status) = 0;
};

std::shared_ptr<UserRepository> NewUserRepository(std::shared_ptr<Database> db);
