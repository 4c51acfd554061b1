#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// head + an IN list's "?"s + tail onto `sql`, and the values onto `params`, in list order. The
// list is padded to 2, 4, 8, ... places by repeating its last value, which matches nothing more:
// each connection keeps its prepared statements, and a statement per list length would have the
// filter combinations of one listing crowd the others out of that cache.
void AppendInList(std::string& sql, db::Params& params, std::string_view head, const std::vector<std::string>& values,
                  std::string_view tail);

// The ids of a page, once each, in page order.
std::vector<int64_t> UniqueIds(const std::vector<int64_t>& ids);

// Child values grouped by owner id, each group in its kind's order.
using TextLists = std::unordered_map<int64_t, std::vector<std::string>>;

// One kind of child row of a page: `columns` select the owner id, the value and two integer keys
// that order the values within one owner, from `source` (the child table as c, with any table
// joined to it), for the owners in `owner`; `tail` follows the filter (a GROUP BY).
struct ChildRead {
  std::string_view columns;
  std::string_view source;
  std::string_view owner;
  std::string_view tail = {};
};

// The children of every kind of `reads` for the page's ids, one TextLists per kind in the order
// of `reads`. All kinds come in one statement (a UNION ALL, each value tagged with its kind), so a
// page costs one round trip for its children, not one per kind. The union is left unordered,
// which MariaDB streams without a temporary table; the values are put in key order here. The ids
// go in as one JSON array, joined to each child table: an IN list costs the optimizer a range
// estimate per id and kind, a sixth of the statement, and made a statement per page length. A
// server without JSON_TABLE gets the IN lists. When the union fails (say one child table is
// unreadable), each kind is read alone, and a kind whose own read fails comes back empty while
// the others still show. No statement runs for no ids.
std::vector<TextLists> ReadChildLists(Database& db, const Context& ctx, std::span<const ChildRead> reads,
                                      const std::vector<int64_t>& ids);

// Child rows read as part of another statement: each row's kind (an index into `lists`) in
// column `kindAt`, and its owner, value and two keys in the four columns from `ownerAt`. Rows of
// another kind are left alone; each owner's values are put in key order, as ReadChildLists does.
void CollectChildRows(const db::Rows& rows, std::vector<TextLists>& lists, size_t kindAt, size_t ownerAt);

// The group of `id` moved out of `lists` (each id of a page is asked for once): nothing when it
// collected nothing.
model::TextList TakeListOrNull(TextLists& lists, int64_t id);
// The first value of `id`'s group, "" when it has none.
std::string FirstOf(const TextLists& lists, int64_t id);
// A group holding one count (a kind that selects COUNT(*) per owner); 0 when it has none.
int64_t CountOf(const TextLists& lists, int64_t id);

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
