#include <gtest/gtest.h>

#include <string>

#include "util/log.h"

TEST(Log, ControlCharactersAreEscaped) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text \xE4\xB8\xAD \\n stays", "plain text \xE4\xB8\xAD \\n stays"},
      {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(logx::EscapeControls(c.in), c.out) << c.in;
}

// JSON lines hold whatever a client put into a path or a name: the result is always valid JSON
// on one line, and valid UTF-8 passes through unchanged.
TEST(Log, JsonStringsAreValidWhateverTheInput) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain \xE4\xB8\xAD", "\"plain \xE4\xB8\xAD\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"a\nb\tc\r", "\"a\\nb\\tc\\r\""},
      {std::string("nul\0\x1b\x7f", 6), "\"nul\\u0000\\u001b\\u007f\""},
      {"bad \xff \xC3 end", "\"bad \\ufffd \\ufffd end\""},        // a stray byte, a cut sequence
      {"\xED\xA0\x80 \xC0\xAF", "\"\\ufffd\\ufffd\\ufffd \\ufffd\\ufffd\""},  // surrogate, overlong
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    std::string out;
    logx::AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}
