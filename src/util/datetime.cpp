/*
 * Parses and formats wall-clock date-times. ParseSqlDateTime accepts "YYYY-MM-DD HH:MM:SS" with an
 * optional fraction of one to nine digits, and checks each field's range. The formatters write the
 * same fields in RFC 3339, space-separated, Z-suffixed or date-only form, and Now fills a DateTime
 * from the system clock as UTC or local time. Only FormatRFC3339 consults the time zone, through
 * LocalOffset, and only for values not marked utc.
 */
#include "util/datetime.h"

#include <ctime>

#include <fmt/format.h>

namespace {

// Reads count ASCII digits from pos and returns false if the text is too short or any character is
// not a digit; "0912" at pos 0 with count 4 gives 912.
bool ReadDigits(std::string_view text, size_t pos, size_t count, int& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // A year divisible by 4 is leap unless divisible by 100, and then leap again if divisible by
  // 400.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Seconds east of UTC that the process's time zone applies at this wall-clock time.
long LocalOffset(const DateTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  // mktime fills tm_gmtoff for the zone rules in force at that instant (summer time included).
  std::mktime(&tm);
  return tm.tm_gmtoff;
}

}  // namespace

std::optional<DateTime> ParseSqlDateTime(std::string_view text) {
  // The separators are checked at fixed offsets before any digits are read, so the first 19
  // characters must follow the SQL layout exactly.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  DateTime t;
  if (!ReadDigits(text, 0, 4, t.year) || !ReadDigits(text, 5, 2, t.month) || !ReadDigits(text, 8, 2, t.day) ||
      !ReadDigits(text, 11, 2, t.hour) || !ReadDigits(text, 14, 2, t.minute) || !ReadDigits(text, 17, 2, t.second)) {
    return std::nullopt;
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) || t.hour > 23 ||
      t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  if (text.size() == 19) return t;
  std::string_view fraction = text.substr(20);
  // Anything after the seconds must be a dot followed by 1 to 9 digits; anything else rejects the
  // whole text.
  if (text[19] != '.' || fraction.empty() || fraction.size() > 9) return std::nullopt;
  int64_t nanos = 0;
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    nanos = nanos * 10 + (c - '0');
  }
  // Scales the fraction to nanoseconds: ".5" reads as 5, then is multiplied by 10 eight times,
  // giving 500000000.
  for (size_t i = fraction.size(); i < 9; ++i) nanos *= 10;
  t.nanos = nanos;
  return t;
}

std::string FormatRFC3339(const DateTime& t) {
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", t.year, t.month, t.day, t.hour,
                                t.minute, t.second);
  if (t.nanos > 0) {
    std::string digits = fmt::format("{:09d}", t.nanos);
    // Trailing zeros are removed, so 500000000 nanoseconds prints as ".5".
    digits.erase(digits.find_last_not_of('0') + 1);
    out.append(".").append(digits);
  }
  long offset = t.utc ? 0 : LocalOffset(t);
  if (offset == 0) {
    out.push_back('Z');
    return out;
  }
  char sign = offset < 0 ? '-' : '+';
  long magnitude = offset < 0 ? -offset : offset;
  // An offset of 19800 seconds gives 5 hours and 30 minutes, written "+05:30".
  out.append(fmt::format("{}{:02d}:{:02d}", sign, magnitude / 3600, magnitude % 3600 / 60));
  return out;
}

std::string FormatSpace(const DateTime& t) {
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
}

std::string FormatTZ(const DateTime& t) {
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
}

std::string FormatDate(const DateTime& t) { return fmt::format("{:04d}-{:02d}-{:02d}", t.year, t.month, t.day); }

DateTime Now(bool utc) {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm tm{};
  if (utc) {
    gmtime_r(&ts.tv_sec, &tm);
  } else {
    localtime_r(&ts.tv_sec, &tm);
  }
  DateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.nanos = ts.tv_nsec;
  t.utc = utc;
  return t;
}
