#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A DATETIME as the database holds it: a wall-clock value, read in the server machine's local
// time zone (or in UTC when the data-source string says loc=UTC).
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
  bool utc = false;

  bool operator==(const DateTime&) const = default;
};

// "2006-01-02 15:04:05[.fraction]" as MySQL writes it; nothing on any other form.
std::optional<DateTime> ParseSqlDateTime(std::string_view text);

// RFC 3339 with the zone offset of that wall-clock instant ("Z" when zero); the fraction only
// when non-zero, trailing zeros dropped.
std::string FormatRFC3339(const DateTime& t);
// "YYYY-MM-DD HH:MM:SS"
std::string FormatSpace(const DateTime& t);
// "YYYY-MM-DDTHH:MM:SSZ" from the stored wall-clock value.
std::string FormatTZ(const DateTime& t);
// "YYYY-MM-DD"
std::string FormatDate(const DateTime& t);

// The application clock as a wall-clock value in local time (or UTC).
DateTime Now(bool utc = false);
