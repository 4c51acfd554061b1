/*
 * Loads KEY=VALUE pairs from a dotenv file into the process environment. LoadDotEnv reads the
 * whole file and hands its text to ParseDotEnv, which walks it line by line. Trim and IsKey clean
 * and check each key, and ReadDoubleQuoted reads double-quoted values, which may run past the end
 * of their line. Pairs keep the order in which each key first appears.
 */
#include "config/dotenv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string_view Trim(std::string_view s) {
  // Carriage return is stripped too, so a file with CRLF line ends parses like one with LF.
  constexpr std::string_view kSpace = " \t\r";
  size_t begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(kSpace) - begin + 1);
}

bool IsKey(std::string_view key) {
  // Letters, digits, "_" and "." are allowed, but not a leading digit: "a.b" passes and "1A"
  // fails.
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Reads a double-quoted value starting after the opening quote; may continue over lines.
// False when the closing quote never comes.
bool ReadDoubleQuoted(std::string_view text, size_t& pos, std::string& out) {
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    // A backslash that is the last character of the text is kept as it is, and an unknown escape
    // keeps both characters, so "\x" stays "\x".
    if (c == '\\' && pos + 1 < text.size()) {
      char next = text[++pos];
      switch (next) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        default: out.push_back('\\'); out.push_back(next); break;
      }
      continue;
    }
    out.push_back(c);
  }
  return false;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseDotEnv(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // A repeated key keeps the place of its first line but takes the value of its last line.
  auto put = [&](std::string key, std::string value) {
    for (auto& [k, v] : pairs) {
      if (k == key) {
        v = std::move(value);
        return;
      }
    }
    pairs.emplace_back(std::move(key), std::move(value));
  };
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = Trim(text.substr(pos, eol - pos));
    // On a last line without a newline this sets pos to one past the end, which ends the loop.
    pos = eol + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("export ") || line.starts_with("export\t")) line = Trim(line.substr(7));
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    if (!IsKey(key)) continue;
    std::string_view raw = line.substr(eq + 1);
    std::string_view rest = Trim(raw);

    std::string value;
    if (rest.starts_with('\'')) {
      size_t close = rest.find('\'', 1);
      // A single quote that is never closed drops the whole line.
      if (close == std::string_view::npos) continue;
      value.assign(rest.substr(1, close - 1));
    } else if (rest.starts_with('"')) {
      // Read from the whole text: the value may run over several lines.
      size_t start = static_cast<size_t>(rest.data() - text.data()) + 1;
      size_t end = start;
      // An unclosed double quote drops only this line, and pos still points at the next one.
      if (!ReadDoubleQuoted(text, end, value)) continue;
      size_t after = text.find('\n', end);
      // Whatever follows the closing quote on its line is ignored.
      pos = after == std::string_view::npos ? text.size() : after + 1;
    } else {
      // " #" starts a comment; a "#" inside a word ("a#b") is part of the value.
      size_t comment = std::string_view::npos;
      // Starting at 1 means "KEY=#x" gives "#x", while "KEY= #x" gives an empty value.
      for (size_t i = 1; i < raw.size(); ++i) {
        if (raw[i] == '#' && (raw[i - 1] == ' ' || raw[i - 1] == '\t')) {
          comment = i;
          break;
        }
      }
      value.assign(Trim(raw.substr(0, comment)));
    }
    put(std::string(key), std::move(value));
  }
  return pairs;
}

void LoadDotEnv(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  std::stringstream content;
  content << file.rdbuf();
  if (file.bad()) return;
  for (const auto& [key, value] : ParseDotEnv(content.str())) {
    // Present in the environment, even empty, means the operator chose it: keep it.
    if (std::getenv(key.c_str()) != nullptr) continue;
    setenv(key.c_str(), value.c_str(), 0);
  }
}
