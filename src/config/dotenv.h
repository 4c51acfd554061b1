#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads KEY=VALUE lines from a dotenv file into the process environment. A variable that is
// already present, even with an empty value, keeps its value. A missing or unreadable file is
// ignored. Call before any other thread starts (it changes the environment).
//
// Format: blank lines and lines starting with "#" are skipped; "export " may precede the key;
// 'single quotes' keep their content literally; "double quotes" understand \n \r \t \" \\ and may
// span lines; unquoted values are trimmed and end at " #". No variable expansion. Lines that are
// not of this form are skipped. When a key repeats, its last line wins.
void LoadDotEnv(const std::string& path = ".env");

// The pairs of a dotenv text, in order of first appearance, later lines overriding earlier ones.
std::vector<std::pair<std::string, std::string>> ParseDotEnv(std::string_view text);
