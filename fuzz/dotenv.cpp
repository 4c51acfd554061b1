// The .env file parser (the process reads it at start-up, before anything else).
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "config/dotenv.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::Text(data, size);
  auto pairs = ParseDotEnv(text);
  std::set<std::string_view> keys;
  size_t valueBytes = 0;
  for (const auto& [key, value] : pairs) {
    FUZZ_CHECK(!key.empty() && key.find_first_of("= \t\r\n#") == std::string::npos);
    FUZZ_CHECK(keys.insert(key).second);
    valueBytes += value.size();
  }
  // Escapes only ever shorten a value.
  FUZZ_CHECK(valueBytes <= size);
  return 0;
}
