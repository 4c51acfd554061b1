/*
 * Percent-decodes paths and checks raw text for C0 control bytes and DEL, in a query either as
 * sent or behind a %-escape.
 */
#include "http/url.h"

namespace http {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> UnescapePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out.push_back(raw[i]);
      continue;
    }
    // An escape needs two more characters: "%4" at the end, or "%4g", rejects the whole path.
    if (i + 2 >= raw.size()) return std::nullopt;
    int hi = HexValue(raw[i + 1]);
    int lo = HexValue(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

bool IsControlCharacter(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    if (IsControlCharacter(c)) return true;
  }
  return false;
}

bool QueryHasControlCharacter(std::string_view rawQuery) {
  for (size_t i = 0; i < rawQuery.size(); ++i) {
    if (IsControlCharacter(rawQuery[i])) return true;
    // Unlike UnescapePath, a short or non-hex escape is no error here; it is just left undecoded.
    // "%0A" gives 10 and reports true.
    if (rawQuery[i] != '%' || i + 2 >= rawQuery.size()) continue;
    int hi = HexValue(rawQuery[i + 1]);
    int lo = HexValue(rawQuery[i + 2]);
    if (hi >= 0 && lo >= 0 && IsControlCharacter(static_cast<char>(hi * 16 + lo))) return true;
  }
  return false;
}

}  // namespace http
