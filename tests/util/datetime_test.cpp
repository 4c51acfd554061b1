#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "util/datetime.h"

namespace {

// Switches the process time zone for one test and restores it afterwards.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) saved_ = old;
    hadZone_ = old != nullptr;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (hadZone_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

DateTime At(int y, int mo, int d, int h, int mi, int s, int64_t nanos = 0, bool utc = false) {
  DateTime t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.nanos = nanos;
  t.utc = utc;
  return t;
}

}  // namespace

TEST(DateTime, ParseSqlDateTime) {
  struct Case {
    std::string in;
    std::optional<DateTime> out;
  };
  const Case cases[] = {
      {"2024-03-05 14:07:09", At(2024, 3, 5, 14, 7, 9)},
      {"2024-02-29 23:59:59.5", At(2024, 2, 29, 23, 59, 59, 500000000)},
      {"2024-03-05 14:07:09.000123", At(2024, 3, 5, 14, 7, 9, 123000)},
      {"2024-03-05 14:07:09.123456789", At(2024, 3, 5, 14, 7, 9, 123456789)},
      {"2024-03-05 14:07:09.1234567890", std::nullopt},
      {"2024-03-05 14:07:09.", std::nullopt},
      {"2024-03-05 14:07:09Z", std::nullopt},
      {"2024-03-05T14:07:09", std::nullopt},
      {"2024-03-05", std::nullopt},
      {"2024-3-05 14:07:09", std::nullopt},
      {"2023-02-29 00:00:00", std::nullopt},
      {"2024-13-01 00:00:00", std::nullopt},
      {"2024-01-01 24:00:00", std::nullopt},
      {"0000-00-00 00:00:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseSqlDateTime(c.in), c.out) << c.in;
  }
}

TEST(DateTime, RFC3339UsesTheOffsetOfThatInstant) {
  struct Case {
    const char* zone;
    DateTime in;
    std::string out;
  };
  const Case cases[] = {
      {"Asia/Shanghai", At(2024, 3, 5, 14, 7, 9), "2024-03-05T14:07:09+08:00"},
      {"Asia/Shanghai", At(2024, 3, 5, 14, 7, 9, 500000000), "2024-03-05T14:07:09.5+08:00"},
      {"Asia/Shanghai", At(2024, 3, 5, 14, 7, 9, 123000), "2024-03-05T14:07:09.000123+08:00"},
      {"Asia/Shanghai", At(2024, 3, 5, 14, 7, 9, 1), "2024-03-05T14:07:09.000000001+08:00"},
      {"Asia/Shanghai", At(2024, 3, 5, 14, 7, 9, 0, true), "2024-03-05T14:07:09Z"},
      {"UTC", At(2024, 3, 5, 14, 7, 9), "2024-03-05T14:07:09Z"},
      {"Asia/Kolkata", At(2024, 3, 5, 14, 7, 9), "2024-03-05T14:07:09+05:30"},
      {"America/New_York", At(2024, 1, 15, 8, 0, 0), "2024-01-15T08:00:00-05:00"},
      {"America/New_York", At(2024, 7, 1, 8, 0, 0), "2024-07-01T08:00:00-04:00"},
  };
  for (const auto& c : cases) {
    ZoneGuard zone(c.zone);
    EXPECT_EQ(FormatRFC3339(c.in), c.out) << c.zone;
  }
}

TEST(DateTime, PlainForms) {
  DateTime t = At(987, 1, 2, 3, 4, 5, 600);
  EXPECT_EQ(FormatSpace(t), "0987-01-02 03:04:05");
  EXPECT_EQ(FormatTZ(t), "0987-01-02T03:04:05Z");
  EXPECT_EQ(FormatDate(t), "0987-01-02");
}

TEST(DateTime, NowFollowsTheZone) {
  ZoneGuard zone("Asia/Shanghai");
  DateTime utc = Now(true);
  DateTime local = Now();
  EXPECT_TRUE(utc.utc);
  EXPECT_FALSE(local.utc);
  EXPECT_TRUE(ParseSqlDateTime(FormatSpace(local)).has_value());
  // Shanghai is eight hours ahead; the two readings may straddle an hour boundary.
  int diff = ((local.hour - utc.hour) % 24 + 24) % 24;
  EXPECT_TRUE(diff == 8 || diff == 9) << diff;
}
