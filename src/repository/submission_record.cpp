#include "repository/submission_record.h"

#include <cstdint>
#include <limits>

#include "util/datetime.h"

namespace db {

namespace {

constexpr std::string_view kSelectUsername = "SELECT username FROM users WHERE id = ?";

}  // namespace

std::string getString(const nlohmann::ordered_json& data, std::string_view key) {
  if (!data.is_object()) return "";
  auto it = data.find(std::string(key));
  if (it == data.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

int64_t getInt(const nlohmann::ordered_json& data, std::string_view key) {
  if (!data.is_object()) return 0;
  auto it = data.find(std::string(key));
  if (it == data.end()) return 0;
  if (it->is_number_unsigned()) {
    auto u = it->get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? 0 : static_cast<int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return 0;
}

Result<model::SubmissionAnswer> CommitSubmission(Database& db, const Context& ctx, std::unique_ptr<Transaction> tx,
                                                 int64_t userID, model::SubmissionAnswer item) {
  if (auto committed = tx->Commit(); !committed) {
    return Fail(committed.error().Wrap("failed to commit transaction: "));
  }
  tx.reset();

  if (auto user = db.QueryRow(ctx, kSelectUsername, userID)) item.submitor = user->TextOr(0);
  item.submitTime = FormatSpace(Now());
  return item;
}

}  // namespace db
