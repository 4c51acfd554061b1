#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "model/catalogue.h"
#include "util/context.h"
#include "util/error.h"

// Helpers shared by the tool, project and course listings: cursor and offset parsing, and the
// batched follow-up reads that fetch one kind of child row for a whole page in one statement.
namespace browse {

// A creation-time cursor counts only in the exact form "YYYY-MM-DD HH:MM:SS" with a real
// calendar date and time; the canonical text to bind, or nothing.
std::optional<std::string> ParseCreationCursor(std::string_view text);

// The leading decimal integer of an offset text: blanks skipped, optional sign, digits up to the
// first other character ("7abc" is 7). Text not starting with a number gives 0; values beyond
// 64 bits stop at the nearest bound.
int64_t ParseLeadingInt(std::string_view text);

// Every "?" of an IN list and its values, in list order.
std::string InClause(std::string_view head, size_t n, std::string_view tail);
void AppendTexts(db::Params& params, const std::vector<std::string>& values);

// The ids of a page, once each, in page order.
std::vector<int64_t> UniqueIds(const std::vector<int64_t>& ids);

// Child values grouped by the owner id of the first column, each group in result order. Rows
// whose value is NULL (or whose id cannot be read) are left out.
using TextLists = std::unordered_map<int64_t, std::vector<std::string>>;
// The value of the first row of each id in result order; NULL gives "".
using FirstTexts = std::unordered_map<int64_t, std::string>;
// (id, count) rows; ids without a row are absent and count as 0.
using Counts = std::unordered_map<int64_t, int64_t>;

// `head` ends in "IN (" and `tail` starts with ")": the statement is head + placeholders + tail,
// selecting (owner id, value). No statement runs for an empty id list.
Result<TextLists> ReadTextLists(Database& db, const Context& ctx, std::string_view head, std::string_view tail,
                                const std::vector<int64_t>& ids);
Result<FirstTexts> ReadFirstTexts(Database& db, const Context& ctx, std::string_view head, std::string_view tail,
                                  const std::vector<int64_t>& ids);
Result<Counts> ReadCounts(Database& db, const Context& ctx, std::string_view head, std::string_view tail,
                          const std::vector<int64_t>& ids);

// The group of `id` moved out of `lists` (each id of a page is asked for once): nothing when it
// collected nothing.
model::TextList TakeListOrNull(TextLists& lists, int64_t id);
std::string FirstOf(const FirstTexts& firsts, int64_t id);
int64_t CountOf(const Counts& counts, int64_t id);

// An ordering chosen by the exact, case-sensitive `sort` label; anything else is the default.
struct SortLabel {
  std::string_view label;
  std::string_view orderBy;
};
template <size_t N>
std::string_view PickOrdering(const SortLabel (&table)[N], std::string_view sort, std::string_view fallback) {
  for (const auto& entry : table) {
    if (entry.label == sort) return entry.orderBy;
  }
  return fallback;
}

// The first failure among several column reads, in argument order.
template <typename... R>
std::optional<Error> FirstError(const R&... results) {
  std::optional<Error> first;
  ((first || results.has_value() ? void() : void(first = results.error())), ...);
  return first;
}

// A DATETIME column's date part, "YYYY-MM-DD".
Result<std::string> DateOf(const db::Row& row, size_t i);

// Reorders a page by a count, largest first, with the plain exchange pass: for each position i,
// for each later j, swap when the item at i has less than the item at j. Equal items are never
// swapped with each other directly.
template <typename T, typename Key>
void ExchangeSortDescending(std::vector<T>& items, Key key) {
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    for (size_t j = i + 1; j < items.size(); ++j) {
      if (key(items[i]) < key(items[j])) std::swap(items[i], items[j]);
    }
  }
}

}  // namespace browse
