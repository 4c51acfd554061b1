#include "repository/submission_record.h"

#include "util/datetime.h"

namespace db {

namespace {

constexpr std::string_view kSelectUsername = "SELECT username FROM users WHERE id = ?";

}  // namespace

Result<http::Json> CommitSubmission(Database& db, const Context& ctx, std::unique_ptr<Transaction> tx,
                                    int64_t userID, const NewSubmission& item) {
  if (auto committed = tx->Commit(); !committed) {
    return Fail(committed.error().Wrap("failed to commit transaction: "));
  }
  tx.reset();

  std::string submitor;
  if (auto user = db.QueryRow(ctx, kSelectUsername, userID)) submitor = user->TextOr(0);

  http::Json result;
  result["resourceId"] = item.id;
  result["resourceType"] = item.resourceType;
  result[std::string(item.key)] = item.value;
  result["auditStatus"] = "pending";
  result["auditTime"] = nullptr;
  result["rejectReason"] = nullptr;
  result["submitTime"] = FormatSpace(Now());
  result["submitor"] = submitor;
  return result;
}

}  // namespace db
