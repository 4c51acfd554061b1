/*
 * Builds the plain-text pieces of the debug trace lines: space-separated lists in brackets,
 * records rendered as map[key:value ...] sorted by key, and date-times with a fraction and zone
 * suffix.
 */
#include "repository/trace_fields.h"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

namespace trace {

namespace {

// The zone offset and abbreviation in force at that local wall-clock time.
std::string LocalZone(const DateTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  // A value of -1 lets mktime decide whether daylight saving was in force at that wall-clock time.
  tm.tm_isdst = -1;
  std::time_t instant = std::mktime(&tm);
  std::tm local{};
  // If the time cannot be resolved, the suffix falls back to UTC.
  if (instant == static_cast<std::time_t>(-1) || localtime_r(&instant, &local) == nullptr) return "+0000 UTC";
  long offset = local.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  // The offset in seconds becomes sign, hours and minutes: 3600 gives "+0100" and -19800 gives
  // "-0530".
  return fmt::format("{}{:02}{:02} {}", sign, offset / 3600, (offset % 3600) / 60,
                     local.tm_zone != nullptr ? local.tm_zone : "");
}

}  // namespace

std::string List(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ' ';
    out += texts[i];
  }
  out += ']';
  return out;
}

std::string Fields::Text() const {
  std::vector<const std::pair<std::string, std::string>*> sorted;
  for (const auto& field : fields_) sorted.push_back(&field);
  // Pointers are sorted, leaving fields_ in its insertion order.
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string out = "map[";
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out += ' ';
    out += sorted[i]->first;
    out += ':';
    out += sorted[i]->second;
  }
  out += ']';
  return out;
}

std::string Time(const DateTime& t) {
  std::string out = FormatSpace(t);
  if (t.nanos != 0) {
    // Nanoseconds are padded to nine digits and their trailing zeros dropped: 500000000 becomes
    // ".5" and 1200 becomes ".0000012".
    std::string fraction = fmt::format("{:09}", t.nanos);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out += '.' + fraction;
  }
  out += ' ';
  out += t.utc ? "+0000 UTC" : LocalZone(t);
  return out;
}

}  // namespace trace
