#pragma once

#include <cstdint>
#include <memory>

#include "db/database.h"
#include "model/catalogue.h"
#include "util/context.h"
#include "util/error.h"

namespace db {

// Commits the submission's transaction and completes its answer (`item` with id, type, key and
// value filled in). The submitter's user name is read after the transaction's connection has gone
// back, and is empty when it cannot be read.
Result<model::SubmissionAnswer> CommitSubmission(Database& db, const Context& ctx, std::unique_ptr<Transaction> tx,
                                                 int64_t userID, model::SubmissionAnswer item);

}  // namespace db
