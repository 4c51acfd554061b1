/*
 * Checks cursor and offset texts, builds padded IN lists, and reads a page's child values in one
 * statement. ReadChildLists joins one branch per ChildRead with UNION ALL, each branch tagged with
 * its kind index. CollectChildRows then sorts the rows by kind, owner and two keys into one
 * TextLists per kind, which callers read with TakeListOrNull, FirstOf or CountOf. A process-wide
 * flag remembers a server that cannot parse JSON_TABLE.
 */
#include "repository/browse_common.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <limits>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <mysqld_error.h>

namespace browse {

namespace {

// Reads the digits at `at` and `at + 1`; the only caller passes positions inside the 19-character
// text it has already checked.
bool TwoDigits(std::string_view s, size_t at, int& out) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Expects a month from 1 to 12, which ParseCreationCursor checks before calling; February gives 29
// in 2024 and 28 in 2100.
int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// Set once the server refuses JSON_TABLE (MariaDB before 10.6, MySQL before 8.0).
std::atomic<bool> jsonTableRefused{false};

// One kind's statement: joined to the ids of a JSON array bound as one parameter, or with an IN
// list of `placeholders`.
std::string ChildStatement(const ChildRead& read, size_t kind, std::string_view placeholders) {
  // No placeholders selects the JSON form: its one ? takes the whole id array, and the kind index
  // becomes the first column.
  if (placeholders.empty()) {
    return fmt::format(
        "SELECT {}, {} FROM JSON_TABLE(?, '$[*]' COLUMNS (page_id BIGINT PATH '$')) page_ids JOIN {} "
        "WHERE {} = page_ids.page_id{}",
        kind, read.columns, read.source, read.owner, read.tail);
  }
  return fmt::format("SELECT {}, {} FROM {} WHERE {} IN ({}){}", kind, read.columns, read.source, read.owner,
                     placeholders, read.tail);
}

// The union of every kind, each kind's parameters in turn.
std::string ChildUnion(std::span<const ChildRead> reads, std::string_view placeholders) {
  std::string sql;
  for (size_t kind = 0; kind < reads.size(); ++kind) {
    if (kind > 0) sql += " UNION ALL ";
    sql += ChildStatement(reads[kind], kind, placeholders);
  }
  return sql;
}

// Each UNION branch binds its own copy: with 3 kinds and the JSON form that is 3 parameters; with
// IN lists for 4 ids it is 12.
db::Params Repeated(const db::Params& params, size_t times) {
  db::Params out;
  out.reserve(params.size() * times);
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), params.begin(), params.end());
  return out;
}

}  // namespace

// A NULL key sorts first, as it would in the database; a NULL value or an unreadable owner is
// left out.
void CollectChildRows(const db::Rows& rows, std::vector<TextLists>& lists, size_t kindAt, size_t ownerAt) {
  struct Entry {
    size_t kind;
    int64_t owner, first, second;
    const std::string* value;
  };
  // The lowest int64, so a NULL key compares below every key that was read and sorts first.
  constexpr int64_t kNullKey = std::numeric_limits<int64_t>::min();
  std::vector<Entry> entries;
  entries.reserve(rows.Size());
  for (const auto& row : rows) {
    auto kind = row.Int(kindAt);
    auto owner = row.Int(ownerAt);
    // Skips a row whose kind is not an index of `lists`, whose owner is not an integer, or whose
    // value is NULL.
    if (!kind || *kind < 0 || static_cast<size_t>(*kind) >= lists.size() || !owner || row.IsNull(ownerAt + 1)) {
      continue;
    }
    entries.push_back({static_cast<size_t>(*kind), *owner, row.IntOr(ownerAt + 2, kNullKey),
                       row.IntOr(ownerAt + 3, kNullKey), &*row.Raw(ownerAt + 1)});
  }
  // Orders by kind, then owner, then both keys; rows equal on all four may come out in any order,
  // since std::sort is not stable.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.kind, a.owner, a.first, a.second) < std::tie(b.kind, b.owner, b.first, b.second);
  });
  for (const auto& e : entries) lists[e.kind][e.owner].push_back(*e.value);
}

// "2024-02-29 23:59:59" passes; "2023-02-29 10:00:00" fails because DaysIn(2023, 2) is 28;
// "2024-5-01 00:00:00" fails the length test.
std::optional<std::string> ParseCreationCursor(std::string_view s) {
  // 2024-05-01 00:00:00
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  int c1, c2, month, day, hour, minute, second;
  if (!TwoDigits(s, 0, c1) || !TwoDigits(s, 2, c2) || !TwoDigits(s, 5, month) || !TwoDigits(s, 8, day) ||
      !TwoDigits(s, 11, hour) || !TwoDigits(s, 14, minute) || !TwoDigits(s, 17, second)) {
    return std::nullopt;
  }
  int year = c1 * 100 + c2;
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return std::string(s);
}

int64_t ParseLeadingInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return 0;
  // Accumulate towards the sign so that the minimum value fits.
  int64_t value = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int digit = s[i] - '0';
    if (!negative) {
      // value * 10 + digit exceeds kMax exactly when value > (kMax - digit) / 10, so
      // "9223372036854775808" returns kMax instead of overflowing.
      if (value > (kMax - digit) / 10) return kMax;
      value = value * 10 + digit;
    } else {
      // Mirrors the positive test with division rounding toward zero, so "-9223372036854775808"
      // reaches kMin exactly, and any further digit returns kMin.
      if (value < (kMin + digit) / 10) return kMin;
      value = value * 10 - digit;
    }
  }
  return value;
}

void AppendInList(std::string& sql, db::Params& params, std::string_view head, const std::vector<std::string>& values,
                  std::string_view tail) {
  // An empty list appends nothing, not even `head`, so no filter clause is written.
  if (values.empty()) return;
  // The place count is the next power of two, at least 2: 1 value gives 2 places, 3 give 4, 5 give
  // 8.
  const size_t places = std::bit_ceil(std::max<size_t>(values.size(), 2));
  sql += head;
  sql += db::Placeholders(places);
  sql += tail;
  for (const auto& v : values) params.emplace_back(v);
  for (size_t i = values.size(); i < places; ++i) params.emplace_back(values.back());
}

std::vector<int64_t> UniqueIds(const std::vector<int64_t>& ids) {
  std::vector<int64_t> out;
  std::unordered_set<int64_t> seen;
  for (int64_t id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

std::vector<TextLists> ReadChildLists(Database& db, const Context& ctx, std::span<const ChildRead> reads,
                                      const std::vector<int64_t>& ids) {
  // One map per kind even when nothing is read, so callers can index the result by kind.
  std::vector<TextLists> lists(reads.size());
  if (ids.empty() || reads.empty()) return lists;

  // The ids as a JSON array and no placeholders, or one placeholder per id.
  db::Params idParams;
  std::string placeholders;
  auto useInLists = [&] {
    idParams.clear();
    for (int64_t id : ids) idParams.emplace_back(id);
    placeholders = db::Placeholders(ids.size());
  };
  if (jsonTableRefused.load(std::memory_order_relaxed)) {
    useInLists();
  } else {
    // The ids as one JSON array text, such as "[3,7,9]", bound once per branch.
    idParams.emplace_back(fmt::format("[{}]", fmt::join(ids, ",")));
  }

  auto rows = db.QueryParams(ctx, ChildUnion(reads, placeholders), Repeated(idParams, reads.size()));
  // Only a parse error of the JSON form switches to IN lists, for this call and, through the flag,
  // every later one; any other failure falls to the per-kind reads.
  if (!rows && placeholders.empty() && rows.error().DbCode() == ER_PARSE_ERROR) {
    jsonTableRefused.store(true, std::memory_order_relaxed);
    useInLists();
    rows = db.QueryParams(ctx, ChildUnion(reads, placeholders), Repeated(idParams, reads.size()));
  }
  if (rows) {
    CollectChildRows(*rows, lists, 0, 1);
    return lists;
  }
  for (size_t kind = 0; kind < reads.size(); ++kind) {
    // A single statement takes idParams once, not repeated; a kind whose read fails keeps an empty
    // map.
    if (auto alone = db.QueryParams(ctx, ChildStatement(reads[kind], kind, placeholders), idParams)) {
      CollectChildRows(*alone, lists, 0, 1);
    }
  }
  return lists;
}

model::TextList TakeListOrNull(TextLists& lists, int64_t id) {
  // The group is moved out, so asking again for the same id yields nothing.
  auto it = lists.find(id);
  if (it == lists.end() || it->second.empty()) return std::nullopt;
  return std::move(it->second);
}

std::string FirstOf(const TextLists& lists, int64_t id) {
  auto it = lists.find(id);
  return it == lists.end() || it->second.empty() ? std::string() : it->second.front();
}

int64_t CountOf(const TextLists& lists, int64_t id) {
  auto it = lists.find(id);
  if (it == lists.end() || it->second.empty()) return 0;
  int64_t count = 0;
  const std::string& text = it->second.front();
  // Text that is not a number leaves count at 0, since from_chars writes only on success.
  std::from_chars(text.data(), text.data() + text.size(), count);
  return count;
}

Result<std::string> DateOf(const db::Row& row, size_t i) {
  auto t = row.Time(i);
  if (!t) return std::unexpected(t.error());
  return FormatDate(*t);
}

}  // namespace browse
