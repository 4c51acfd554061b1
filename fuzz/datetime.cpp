// The DATETIME text parser and the formats every date in an answer is written in.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "util/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::Text(data, size);
  auto parsed = ParseSqlDateTime(text);
  if (!parsed) return 0;
  const DateTime& t = *parsed;
  FUZZ_CHECK(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
  FUZZ_CHECK(t.hour <= 23 && t.minute <= 59 && t.second <= 59);
  FUZZ_CHECK(t.nanos >= 0 && t.nanos < 1000000000);
  // The parsed value writes back as the text it came from.
  FUZZ_CHECK(FormatSpace(t) == text.substr(0, 19));
  FUZZ_CHECK(FormatDate(t) == text.substr(0, 10));
  std::string tz = FormatTZ(t);
  FUZZ_CHECK(tz.size() == 20 && tz.back() == 'Z');
  for (bool utc : {true, false}) {
    DateTime zoned = t;
    zoned.utc = utc;
    std::string rfc = FormatRFC3339(zoned);
    FUZZ_CHECK(rfc.starts_with(tz.substr(0, 19)));
    if (utc) FUZZ_CHECK(rfc.back() == 'Z');
  }
  return 0;
}
