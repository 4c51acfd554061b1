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
