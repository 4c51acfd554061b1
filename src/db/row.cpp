// Reading result values, and the small helpers the repositories share.
#include <charconv>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "db/database.h"

namespace db {
namespace {

// Wraps the text in double quotes and puts a backslash before each quote and each backslash, so a
// value of a"b reads "a\"b" and stays one token inside an error message.
std::string Quoted(std::string_view v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

// Gives an empty view when the row has no names or the index is past them, so a scan error can
// still be built for an unnamed column.
std::string_view Row::Name(size_t i) const {
  if (names_ == nullptr || i >= names_->size()) return {};
  return (*names_)[i];
}

namespace {

Error ScanError(const Row& row, size_t i, std::string_view what) {
  return Error(fmt::format("sql: Scan error on column index {}, name {}: {}", i, Quoted(row.Name(i)), what));
}

Result<int64_t> ParseInt(std::string_view text) {
  int64_t value = 0;
  // from_chars must consume the whole text: "12abc" stops after 12 and fails as invalid syntax,
  // "+5" fails at once, and a number too large for int64 reports out of range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return Fail("value out of range");
  if (ec != std::errc() || end != text.data() + text.size()) return Fail("invalid syntax");
  return value;
}

Result<double> ParseFloat(std::string_view text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) return Fail("value out of range");
  if (ec != std::errc() || end != text.data() + text.size()) return Fail("invalid syntax");
  return value;
}

// DATETIME, TIMESTAMP and DATE values; a DATE reads as its midnight.
std::optional<DateTime> ParseTimeValue(std::string_view text, bool utc) {
  std::optional<DateTime> t;
  // Ten characters is the length of a bare YYYY-MM-DD date, which gets a midnight time appended
  // before parsing; any other length is parsed as it is.
  if (text.size() == 10) {
    t = ParseSqlDateTime(std::string(text) + " 00:00:00");
  } else {
    t = ParseSqlDateTime(text);
  }
  // The row's utc flag is stamped on the parsed value; a failed parse stays nullopt.
  if (t) t->utc = utc;
  return t;
}

}  // namespace

Result<int64_t> Row::Int(size_t i) const {
  const auto& v = values_.at(i);
  // NULL is refused as a scan error instead of reading as zero, and unparseable text is reported
  // with the value quoted, as in converting "abc" to int64: invalid syntax.
  if (!v) return Fail(ScanError(*this, i, "converting NULL to int64 is unsupported"));
  auto n = ParseInt(*v);
  if (!n) return Fail(ScanError(*this, i, fmt::format("converting {} to int64: {}", Quoted(*v), n.error().Text())));
  return *n;
}

Result<std::string> Row::Text(size_t i) const {
  const auto& v = values_.at(i);
  if (!v) return Fail(ScanError(*this, i, "converting NULL to string is unsupported"));
  return *v;
}

Result<DateTime> Row::Time(size_t i) const {
  const auto& v = values_.at(i);
  if (!v) return Fail(ScanError(*this, i, "converting NULL to date-time is unsupported"));
  auto t = ParseTimeValue(*v, utc_);
  if (!t) return Fail(ScanError(*this, i, fmt::format("converting {} to date-time: invalid syntax", Quoted(*v))));
  return *t;
}

Result<double> Row::Float(size_t i) const {
  const auto& v = values_.at(i);
  if (!v) return Fail(ScanError(*this, i, "converting NULL to double is unsupported"));
  auto f = ParseFloat(*v);
  if (!f) return Fail(ScanError(*this, i, fmt::format("converting {} to double: {}", Quoted(*v), f.error().Text())));
  return *f;
}

std::string Row::TextOr(size_t i, std::string_view fallback) const {
  const auto& v = values_.at(i);
  return v ? *v : std::string(fallback);
}

// Moves the text out, leaving that column's value moved-from, so read the column no more after
// this call.
std::string Row::TakeTextOr(size_t i, std::string_view fallback) {
  auto& v = values_.at(i);
  return v ? std::move(*v) : std::string(fallback);
}

// Falls back on NULL and on text that does not parse alike, so the caller cannot tell a bad value
// from a missing one.
int64_t Row::IntOr(size_t i, int64_t fallback) const {
  const auto& v = values_.at(i);
  if (!v) return fallback;
  auto n = ParseInt(*v);
  return n ? *n : fallback;
}

// NULL and unparseable text both give nullopt.
std::optional<DateTime> Row::TimeOrNull(size_t i) const {
  const auto& v = values_.at(i);
  if (!v) return std::nullopt;
  return ParseTimeValue(*v, utc_);
}

// Runs the whole query and keeps only the first row; an empty result becomes the NoRows error, and
// other failures pass through unchanged.
Result<Row> Executor::QueryRowParams(const Context& ctx, std::string_view sql, const Params& params) {
  auto rows = QueryParams(ctx, sql, params);
  if (!rows) return std::unexpected(rows.error());
  if (rows->Empty()) return Fail(NoRows());
  return std::move(rows->rows.front());
}

// Builds n comma-separated markers, so 3 gives "?, ?, ?" and 0 gives an empty string; the reserve
// of 3n always covers the 2n-1 characters written.
std::string Placeholders(size_t n) {
  std::string out;
  if (n == 0) return out;
  out.reserve(n * 3);
  out += "?";
  for (size_t i = 1; i < n; ++i) out += ", ?";
  return out;
}

}  // namespace db
