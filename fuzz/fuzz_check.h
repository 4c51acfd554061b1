#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// A property every input must keep. A broken one ends the run like a crash, so libFuzzer keeps the
// input. The message goes through the sanitizer's report channel: it still reaches the terminal
// when the run closes the target's standard error to silence the request log.
#define FUZZ_CHECK(cond)                                                                    \
  do {                                                                                      \
    if (!(cond)) {                                                                          \
      __sanitizer_report_error_summary("FUZZ_CHECK failed: " #cond " at " __FILE__ ":" \
                                       FUZZ_CHECK_LINE(__LINE__));                          \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
#define FUZZ_CHECK_LINE(line) FUZZ_CHECK_STRINGIFY(line)
#define FUZZ_CHECK_STRINGIFY(line) #line

namespace fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits off everything up to the first newline (the newline itself is dropped). Lets one input
// carry a header line and a body while staying readable in the seed corpus.
inline std::string_view TakeLine(std::string_view& text) {
  size_t eol = text.find('\n');
  std::string_view line = text.substr(0, eol);
  text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
  return line;
}

inline bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace fuzz
