#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "model/catalogue.h"
#include "util/context.h"
#include "util/error.h"

namespace db {

// Loosely typed readers over submission payloads: a missing entry or one of another type gives
// "" / 0.
std::string getString(const nlohmann::ordered_json& data, std::string_view key);
int64_t getInt(const nlohmann::ordered_json& data, std::string_view key);

// A list entry of a submission record: nothing when it is missing or not a list of strings,
// so that no child rows are written for it.
inline std::optional<std::vector<std::string>> getStringList(const nlohmann::ordered_json& data,
                                                             std::string_view key) {
  if (!data.is_object()) return std::nullopt;
  auto it = data.find(std::string(key));
  if (it == data.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(it->size());
  for (const auto& element : *it) {
    if (!element.is_string()) return std::nullopt;
    out.push_back(element.get<std::string>());
  }
  return out;
}

// Commits the submission's transaction and completes its answer (`item` with id, type, key and
// value filled in). The submitter's user name is read after the transaction's connection has gone
// back, and is empty when it cannot be read.
Result<model::SubmissionAnswer> CommitSubmission(Database& db, const Context& ctx, std::unique_ptr<Transaction> tx,
                                                 int64_t userID, model::SubmissionAnswer item);

}  // namespace db
