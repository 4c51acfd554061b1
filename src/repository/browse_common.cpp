#include "repository/browse_common.h"

#include <limits>
#include <unordered_set>

namespace browse {

namespace {

bool TwoDigits(std::string_view s, size_t at, int& out) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

Result<db::Rows> RunBatch(Database& db, const Context& ctx, std::string_view head, std::string_view tail,
                          const std::vector<int64_t>& ids) {
  db::Params params;
  params.reserve(ids.size());
  for (int64_t id : ids) params.emplace_back(id);
  return db.QueryParams(ctx, InClause(head, ids.size(), tail), params);
}

}  // namespace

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
      if (value > (kMax - digit) / 10) return kMax;
      value = value * 10 + digit;
    } else {
      if (value < (kMin + digit) / 10) return kMin;
      value = value * 10 - digit;
    }
  }
  return value;
}

std::string InClause(std::string_view head, size_t n, std::string_view tail) {
  std::string sql(head);
  sql += db::Placeholders(n);
  sql += tail;
  return sql;
}

void AppendTexts(db::Params& params, const std::vector<std::string>& values) {
  for (const auto& v : values) params.emplace_back(v);
}

std::vector<int64_t> UniqueIds(const std::vector<int64_t>& ids) {
  std::vector<int64_t> out;
  std::unordered_set<int64_t> seen;
  for (int64_t id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

Result<TextLists> ReadTextLists(Database& db, const Context& ctx, std::string_view head, std::string_view tail,
                                const std::vector<int64_t>& ids) {
  TextLists lists;
  if (ids.empty()) return lists;
  auto rows = RunBatch(db, ctx, head, tail, ids);
  if (!rows) return std::unexpected(rows.error());
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    if (!id || row.IsNull(1)) continue;
    lists[*id].push_back(*row.Raw(1));
  }
  return lists;
}

Result<FirstTexts> ReadFirstTexts(Database& db, const Context& ctx, std::string_view head, std::string_view tail,
                                  const std::vector<int64_t>& ids) {
  FirstTexts firsts;
  if (ids.empty()) return firsts;
  auto rows = RunBatch(db, ctx, head, tail, ids);
  if (!rows) return std::unexpected(rows.error());
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    if (!id) continue;
    firsts.try_emplace(*id, row.TextOr(1));
  }
  return firsts;
}

Result<Counts> ReadCounts(Database& db, const Context& ctx, std::string_view head, std::string_view tail,
                          const std::vector<int64_t>& ids) {
  Counts counts;
  if (ids.empty()) return counts;
  auto rows = RunBatch(db, ctx, head, tail, ids);
  if (!rows) return std::unexpected(rows.error());
  for (const auto& row : *rows) {
    auto id = row.Int(0);
    auto count = row.Int(1);
    if (id && count) counts[*id] = *count;
  }
  return counts;
}

model::TextList TakeListOrNull(TextLists& lists, int64_t id) {
  auto it = lists.find(id);
  if (it == lists.end() || it->second.empty()) return std::nullopt;
  return std::move(it->second);
}

std::string FirstOf(const FirstTexts& firsts, int64_t id) {
  auto it = firsts.find(id);
  return it == firsts.end() ? std::string() : it->second;
}

int64_t CountOf(const Counts& counts, int64_t id) {
  auto it = counts.find(id);
  return it == counts.end() ? 0 : it->second;
}

Result<std::string> DateOf(const db::Row& row, size_t i) {
  auto t = row.Time(i);
  if (!t) return std::unexpected(t.error());
  return FormatDate(*t);
}

}  // namespace browse
