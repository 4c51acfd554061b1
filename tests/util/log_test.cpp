#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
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

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points the two streams at the given files (the same one for both, or two) in a child process,
// writes lines to them in turn and checks what each file holds. The writer decides once, on its
// first line, whether the streams share a file, so each case runs in a process of its own.
void WriteInTurns(const std::string& outPath, const std::string& errPath, const std::string& wantOut,
                  const std::string& wantErr) {
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = outPath == errPath ? out : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0) std::_Exit(2);
  logx::SetFormat(logx::Format::Json);
  for (int i = 0; i < 3; ++i) {
    logx::Stdout("out " + std::to_string(i));
    logx::Line("err " + std::to_string(i));
  }
  logx::Flush();
  auto messages = [](const std::string& text) {
    std::string found;
    for (size_t at = 0; (at = text.find("\"message\":\"", at)) != std::string::npos;) {
      at += 11;
      found += text.substr(at, text.find('"', at) - at) + ";";
    }
    return found;
  };
  if (messages(ReadFile(outPath)) != wantOut || messages(ReadFile(errPath)) != wantErr) std::_Exit(1);
  std::_Exit(0);
}

}  // namespace

// Lines are written in batches: streams that share a file keep the order the lines came in,
// and streams bound for separate files each get only their own lines.
TEST(LogDeathTest, StreamsKeepTheirLinesAndTheirOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = ::testing::TempDir();
  const std::string both = dir + "/log-both.txt", out = dir + "/log-out.txt", err = dir + "/log-err.txt";
  const std::string interleaved = "out 0;err 0;out 1;err 1;out 2;err 2;";
  EXPECT_EXIT(WriteInTurns(both, both, interleaved, interleaved), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(WriteInTurns(out, err, "out 0;out 1;out 2;", "err 0;err 1;err 2;"), ::testing::ExitedWithCode(0), "");
}
