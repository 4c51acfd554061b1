#include "repository/tool_shares.h"

#include <algorithm>
#include <optional>

namespace repository {

namespace {

// The listed tools, then the most common categories, and the most common pairs of a category and
// a tag, with their counts. Grouping reads every tag row once; it runs every few minutes, not per
// page.
constexpr std::string_view kReadShares =
    "SELECT 0, '', '', COUNT(*) FROM tools WHERE status = 'approved' "
    "UNION ALL (SELECT 1, category, '', COUNT(*) FROM tools WHERE status = 'approved' AND category IS NOT NULL "
    "GROUP BY category ORDER BY COUNT(*) DESC LIMIT 256) "
    "UNION ALL (SELECT 2, COALESCE(t.category, ''), tt.tag, COUNT(*) FROM tool_tags tt "
    "JOIN tools t ON t.resource_id = tt.tool_id WHERE t.status = 'approved' "
    "GROUP BY t.category, tt.tag ORDER BY COUNT(*) DESC LIMIT 2048)";

// After a failed read the next is tried sooner than a fresh estimate would be read again.
constexpr std::chrono::seconds kRetryAfterFailure{30};

// The walk's cost in index entries read: testing a tool's tags costs about four more. Gathering
// a tag's tools and sorting them costs about as much as 1,800 entries for any tag: measured on
// 10,000 tools, where the walk for a page of ten was four times cheaper for a tag on a quarter
// of them and twice as dear for one on 2 %.
constexpr double kTagTestCost = 4;
constexpr double kGatherCost = 1800;

// The values' keys, once each.
std::vector<std::string> KeysOf(const std::vector<std::string>& values) {
  std::vector<std::string> keys;
  keys.reserve(values.size());
  for (const auto& v : values) keys.push_back(ShareKey(v));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

int64_t CountOf(const std::unordered_map<std::string, int64_t>& counts, const std::string& key) {
  auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

Result<ToolShares> ReadShares(Database& db, const Context& ctx) {
  auto rows = db.Query(ctx, kReadShares);
  if (!rows) return std::unexpected(rows.error());
  ToolShares shares;
  for (const auto& row : *rows) {
    auto kind = row.Int(0);
    auto count = row.Int(3);
    if (!kind || !count) continue;
    if (*kind == 0) {
      shares.listed = *count;
    } else if (*kind == 1) {
      shares.categories[ShareKey(row.TextOr(1))] += *count;
    } else {
      const std::string tag = ShareKey(row.TextOr(2));
      shares.pairs[PairKey(ShareKey(row.TextOr(1)), tag)] += *count;
      shares.tags[tag] += *count;
    }
  }
  return shares;
}

}  // namespace

std::string ShareKey(std::string_view value) {
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  std::string key(value);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::string PairKey(std::string_view categoryKey, std::string_view tagKey) {
  std::string key;
  key.reserve(categoryKey.size() + 1 + tagKey.size());
  key.append(categoryKey).push_back('\0');
  key.append(tagKey);
  return key;
}

std::optional<double> PlanWalk(const ToolShares& shares, const TaggedPage& page) {
  if (page.skipsNewer || shares.listed <= 0 || page.tags.empty() || page.pageSize <= 0) return std::nullopt;
  const auto tagKeys = KeysOf(page.tags);
  // Tools matching the filter (a tool with two of the tags counts twice, which errs towards
  // the walk only as far as tools carry several of the asked tags), and tools in the categories.
  int64_t matches = 0;
  int64_t inCategories = shares.listed;
  if (page.categories.empty()) {
    for (const auto& tag : tagKeys) matches += CountOf(shares.tags, tag);
  } else {
    inCategories = 0;
    for (const auto& category : KeysOf(page.categories)) {
      inCategories += CountOf(shares.categories, category);
      for (const auto& tag : tagKeys) matches += CountOf(shares.pairs, PairKey(category, tag));
    }
  }
  // The walk reads the ordering's index over every tool, or the one category's own index.
  const int64_t walked = page.categoryIndexed ? inCategories : shares.listed;
  matches = std::min(matches, walked);
  if (matches <= 0) return std::nullopt;
  // Rows read until a page of matches, with the matches spread evenly along the ordering; the
  // tags are tested on those in the categories.
  const double read = static_cast<double>(page.pageSize) * static_cast<double>(walked) / static_cast<double>(matches);
  const double tested = read * std::min(1.0, static_cast<double>(inCategories) / static_cast<double>(walked));
  if (read + kTagTestCost * tested >= kGatherCost) return std::nullopt;
  return read;
}

bool WalkOrderingIndex(const ToolShares& shares, const TaggedPage& page) { return PlanWalk(shares, page).has_value(); }

std::shared_ptr<const ToolShares> ToolSharesCache::Get(Database& db, const Context& ctx) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mu_);
    const auto age = shares_ ? maxAge_ : std::min<std::chrono::steady_clock::duration>(maxAge_, kRetryAfterFailure);
    if (reading_ || (read_ && now - readAt_ < age)) return shares_;
    reading_ = true;
  }
  auto fresh = ReadShares(db, ctx);
  std::lock_guard lock(mu_);
  reading_ = false;
  read_ = true;
  readAt_ = now;
  if (fresh) shares_ = std::make_shared<const ToolShares>(std::move(*fresh));
  return shares_;
}

}  // namespace repository
