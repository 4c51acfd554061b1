#include "model/safe_link.h"

#include <algorithm>
#include <optional>

namespace model {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeChar(char c) { return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
// Browsers drop these anywhere in an address before they read it.
bool IsDropped(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Reads an address the way a browser does, without copying it: leading controls and blanks
// skipped, tabs and line breaks dropped.
class AddressReader {
 public:
  explicit AddressReader(std::string_view value) : value_(value) {
    while (pos_ < value_.size() && static_cast<unsigned char>(value_[pos_]) <= 0x20) ++pos_;
  }
  bool AtEnd() {
    while (pos_ < value_.size() && IsDropped(value_[pos_])) ++pos_;
    return pos_ == value_.size();
  }
  char Peek() { return AtEnd() ? '\0' : value_[pos_]; }
  char Next() { return AtEnd() ? '\0' : value_[pos_++]; }

 private:
  std::string_view value_;
  size_t pos_ = 0;
};

// The scheme, lower-cased and cut after a few letters (enough to tell the ones that matter), or
// nothing when the address has none. The reader is left after the ":".
std::optional<std::string> ReadScheme(AddressReader& in) {
  if (!IsAlpha(in.Peek())) return std::nullopt;
  std::string scheme;
  while (!in.AtEnd() && IsSchemeChar(in.Peek())) {
    char c = Lower(in.Next());
    if (scheme.size() < 8) scheme.push_back(c);
  }
  if (in.Next() != ':') return std::nullopt;
  return scheme;
}

// What follows "data:" names an image type.
bool NamesImage(AddressReader& in) {
  while (in.Peek() == ' ' || in.Peek() == '\f') in.Next();
  for (char expected : std::string_view("image/")) {
    if (in.AtEnd() || Lower(in.Next()) != expected) return false;
  }
  return true;
}

}  // namespace

bool IsSafeLink(std::string_view value, LinkUse use) {
  AddressReader in(value);
  auto scheme = ReadScheme(in);
  if (!scheme || scheme == "http" || scheme == "https") return true;
  return use == LinkUse::Image && scheme == "data" && NamesImage(in);
}

bool AreSafeLinks(const std::vector<std::string>& values, LinkUse use) {
  return std::ranges::all_of(values, [use](const std::string& value) { return IsSafeLink(value, use); });
}

}  // namespace model
