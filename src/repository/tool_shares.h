#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "util/context.h"

namespace repository {

// How common the tags and categories are among listed tools: a planner's estimate, never part of
// an answer. Only the most common values are kept; any other counts as rare.
struct ToolShares {
  int64_t listed = 0;                                   // approved tools
  std::unordered_map<std::string, int64_t> categories;  // approved tools per category
  std::unordered_map<std::string, int64_t> tags;        // approved tools' tag rows per tag
  // Approved tools' tag rows per category and tag (PairKey): tags follow their categories, so a
  // category and a tag common on their own may rarely meet.
  std::unordered_map<std::string, int64_t> pairs;
};

// The key of a category and a tag in ToolShares::pairs, each as ShareKey gives it.
std::string PairKey(std::string_view categoryKey, std::string_view tagKey);

// A value as the lookup keys hold it: ASCII letters in lower case and trailing blanks dropped,
// which is how the columns' collation compares most tags. A value it compares otherwise (say an
// accented letter) just misses, and a miss only means the other plan.
std::string ShareKey(std::string_view value);

// A tagged page as far as the choice of its plan goes.
struct TaggedPage {
  const std::vector<std::string>& categories;
  const std::vector<std::string>& tags;
  int64_t pageSize = 0;
  // Ordered by loves or views below a cursor: a walk would also read every newer tool, as many
  // as the estimate cannot tell, so it never walks.
  bool skipsNewer = false;
  // One category, newest first: the walk reads that category's own index, not every tool's.
  bool categoryIndexed = false;
};

// Whether a tagged page is cheaper read by walking the ordering's index from the top and testing
// each tool's tags, than by gathering every tool of the tags and sorting them. The walk stops
// after a page of matches, so it wins for common tags; for rare ones it would read most of the
// table, while gathering costs about the same for any tag.
bool WalkOrderingIndex(const ToolShares& shares, const TaggedPage& page);

// When walking is the cheaper plan (as WalkOrderingIndex tells), the index entries the walk is
// estimated to read until a page of matches; nothing otherwise.
std::optional<double> PlanWalk(const ToolShares& shares, const TaggedPage& page);

// The shares, read in one statement when first asked for and again once they are `maxAge` old.
// One caller reads them while the others go on with the old estimate (or none, which means the
// gathering plan), so a page never waits for another's read. A failed read is tried again after
// the same delay.
class ToolSharesCache {
 public:
  explicit ToolSharesCache(std::chrono::steady_clock::duration maxAge) : maxAge_(maxAge) {}

  std::shared_ptr<const ToolShares> Get(Database& db, const Context& ctx);

 private:
  const std::chrono::steady_clock::duration maxAge_;
  std::mutex mu_;
  std::shared_ptr<const ToolShares> shares_;
  std::chrono::steady_clock::time_point readAt_{};
  bool read_ = false;     // a read was tried (readAt_ is its time)
  bool reading_ = false;  // a caller is reading now
};

}  // namespace repository
