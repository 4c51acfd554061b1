#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "http/json.h"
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

// A new tool, project or course as its submission answers it: pending, unaudited, submitted now.
struct NewSubmission {
  int64_t id = 0;
  std::string_view resourceType;
  std::string_view key;  // the entry's own key: "resource" (its address) or "name"
  std::string value;
};

// Commits the submission's transaction and builds its answer. The submitter's user name is read
// after the transaction's connection has gone back, and is empty when it cannot be read.
Result<http::Json> CommitSubmission(Database& db, const Context& ctx, std::unique_ptr<Transaction> tx,
                                    int64_t userID, const NewSubmission& item);

}  // namespace db
