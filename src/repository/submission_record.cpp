/*
 * Finishes a submission: commits its transaction, then fills in the answer's submitter name and
 * submit time before returning it.
 */
#include "repository/submission_record.h"

#include <string_view>

#include "util/datetime.h"

namespace db {

namespace {

constexpr std::string_view kSelectUsername = "SELECT username FROM users WHERE id = ?";

}  // namespace

Result<model::SubmissionAnswer> CommitSubmission(Database& db, const Context& ctx, std::unique_ptr<Transaction> tx,
                                                 int64_t userID, model::SubmissionAnswer item) {
  if (auto committed = tx->Commit(); !committed) {
    return Fail(committed.error().Wrap("failed to commit transaction: "));
  }
  // If the commit fails, the function returns here and the answer is never completed.
  tx.reset();

  // If the lookup fails, submitor keeps the value the caller passed in.
  if (auto user = db.QueryRow(ctx, kSelectUsername, userID)) item.submitor = user->TextOr(0);
  item.submitTime = FormatSpace(Now());
  return item;
}

}  // namespace db
