#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

// The process log: standard error, each line prefixed "YYYY/MM/DD HH:MM:SS " in local time.
// Lines from concurrent requests never interleave. Every writer below escapes control characters
// (C0 and DEL) inside the text, so one call always writes exactly one line.
namespace logx {

// The text with each control character written as \n, \r, \t or \xNN.
std::string EscapeControls(std::string_view text);

void Line(std::string_view text);

template <typename... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Line(fmt::format(format, std::forward<Args>(args)...));
}

// Writes the line and ends the process with status 1.
[[noreturn]] void Fatal(std::string_view text);

// A trace written straight to standard output, without the time prefix.
void Stdout(std::string_view text);

}  // namespace logx
