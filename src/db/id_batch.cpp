/*
 * Backs one-query-per-page reads: ids are deduplicated, spliced into the statement as placeholders
 * and bound as integers, and the rows that come back are turned into per-id lookups.
 */
#include "db/id_batch.h"

#include <unordered_set>

namespace db::batch {

namespace {
constexpr std::string_view kIdsMarker = "{ids}";
}

// Only the first marker is replaced; a statement without one comes back unchanged.
std::string WithIds(std::string_view sql, size_t n) {
  std::string out(sql);
  auto at = out.find(kIdsMarker);
  if (at != std::string::npos) out.replace(at, kIdsMarker.size(), Placeholders(n));
  return out;
}

// [3, 1, 3, 2] gives [3, 1, 2], so placeholders and parameters match in count and order.
std::vector<int64_t> Distinct(const std::vector<int64_t>& ids) {
  std::vector<int64_t> out;
  std::unordered_set<int64_t> seen;
  for (int64_t id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

Result<Rows> QueryByIds(Executor& db, const Context& ctx, std::string_view sql, const std::vector<int64_t>& ids) {
  auto distinct = Distinct(ids);
  // Returns an empty result without touching the database, which keeps Placeholders' n > 0 rule.
  if (distinct.empty()) return Rows{};
  Params params;
  params.reserve(distinct.size());
  for (int64_t id : distinct) params.emplace_back(id);
  return db.QueryParams(ctx, WithIds(sql, distinct.size()), params);
}

TextsById GroupTexts(const Rows& rows) {
  TextsById out;
  for (const auto& row : rows) {
    auto id = row.Int(0);
    if (!id || row.IsNull(1)) continue;
    auto text = row.Text(1);
    if (!text) continue;
    // Values of one id stay in the order the rows arrived.
    out[*id].push_back(std::move(*text));
  }
  return out;
}

std::unordered_map<int64_t, const Row*> IndexRows(const Rows& rows) {
  std::unordered_map<int64_t, const Row*> out;
  for (const auto& row : rows) {
    auto id = row.Int(0);
    // emplace keeps the first row of an id; the pointers stay valid only while rows lives
    // unchanged.
    if (id) out.emplace(*id, &row);
  }
  return out;
}

TextsById FirstTexts(const Rows& rows) {
  TextsById out;
  for (const auto& row : rows) {
    auto id = row.Int(0);
    if (!id || out.contains(*id)) continue;
    // The entry is created before the NULL check, so a NULL first value still marks the id as seen
    // and later rows of that id cannot fill it.
    auto& list = out[*id];
    if (row.IsNull(1)) continue;
    if (auto text = row.Text(1)) list.push_back(std::move(*text));
  }
  return out;
}

}  // namespace db::batch
