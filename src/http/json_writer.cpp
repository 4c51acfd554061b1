/*
 * Turns Json trees into compact text and gives JsonOut, a streaming writer that shares the same
 * text and integer encoders. AppendValue recurses by type; objects come out sorted by key, unless
 * their first member is the record mark, in which case they keep insertion order and the mark is
 * skipped. Texts are escaped so they can sit inside HTML and JavaScript, and bytes that are not
 * well-formed UTF-8 become U+FFFD. JsonOut tracks commas with a single flag that Begin, End and
 * Key calls reset, and only debug builds check key order.
 */
#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/json.h"

namespace http {

Json Record() {
  Json value = Json::object();
  // The mark goes into an empty ordered object, so it stays the first member, which is the only
  // position IsRecord inspects.
  value[std::string(kRecordMarkKey)] = Json::binary(Json::binary_t::container_type{}, kRecordMarkSubtype);
  return value;
}

bool IsRecord(const Json& value) {
  if (!value.is_object() || value.empty()) return false;
  const auto& first = *value.get_ref<const Json::object_t&>().begin();
  // Key, binary type and subtype must all match; an object whose mark was erased is written as a
  // plain sorted object.
  return first.first == kRecordMarkKey && first.second.is_binary() && first.second.get_binary().has_subtype() &&
         first.second.get_binary().subtype() == kRecordMarkSubtype;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when the byte there cannot start
// one (each such byte becomes one U+FFFD).
size_t Utf8Length(std::string_view s, size_t i) {
  // Reads past the end yield 0, and cont also checks the bound, so a sequence cut off by the end
  // of the text gives 0.
  auto byte = [&](size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    unsigned b = byte(k);
    return i + k < s.size() && b >= lo && b <= hi;
  };
  unsigned b0 = byte(0);
  // C0 and C1 are excluded because they could only encode overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  // After E0 the second byte must be at least A0, which rejects overlong three-byte forms.
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  // After ED the second byte is capped at 9F, which rejects the surrogates U+D800 to U+DFFF.
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  // The cap at 8F after F4 keeps code points at or below U+10FFFF, and the floor at 90 after F0
  // rejects overlong forms.
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  // Stray continuation bytes and F5 to FF end up here.
  return 0;
}

// ASCII bytes written as they are: printable, and neither a quote, a backslash nor one of the
// characters escaped to keep the text safe inside HTML.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> plain{};
  // The loop runs through 0x7F, so DEL is copied as it is.
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

void AppendString(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t start = 0;  // start of the pending run of bytes copied as they are
  auto flush = [&](size_t end) {
    out.append(s.data() + start, end - start);
  };
  size_t i = 0;
  while (i < s.size()) {
    // Most text is plain ASCII: runs of it cost one table lookup per byte.
    while (i < s.size() && kPlainByte[static_cast<unsigned char>(s[i])]) ++i;
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t len = Utf8Length(s, i);
      // One byte is replaced per step, so a cut-off "\xE2\x80" becomes two U+FFFD, the second for
      // the lone 0x80.
      if (len == 0) {
        flush(i);
        out.append(kReplacement);
        start = ++i;
        continue;
      }
      // U+2028 and U+2029 end lines in JavaScript source.
      if (len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
          (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
        flush(i);
        out.append(s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
        i += 3;
        start = i;
        continue;
      }
      // A well-formed sequence stays in the pending run and is copied later by flush.
      i += len;
      continue;
    }
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      // Safe to embed in HTML.
      case '<': escape = "\\u003c"; break;
      case '>': escape = "\\u003e"; break;
      case '&': escape = "\\u0026"; break;
      default: break;
    }
    if (escape == nullptr && c >= 0x20) {
      ++i;
      continue;
    }
    flush(i);
    if (escape != nullptr) {
      out.append(escape);
    } else {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
    start = ++i;
  }
  flush(i);
  out.push_back('"');
}

template <typename T>
void AppendInteger(std::string& out, T value) {
  char buf[24];
  // 24 bytes holds any 64-bit value, signed or unsigned (at most 20 characters).
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// Shortest text that reads back as the same double; exponent form only for very small or very
// large magnitudes, with the exponent's leading zero dropped ("1e-7", "1e+21").
void AppendFloat(std::string& out, double value) {
  // JSON has no spelling for NaN or infinities.
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  double magnitude = std::fabs(value);
  // Zero takes the fixed branch and comes out as "0"; with no precision given, to_chars writes the
  // shortest form that reads back as the same value.
  bool scientific = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value,
                                 scientific ? std::chars_format::scientific : std::chars_format::fixed);
  size_t n = static_cast<size_t>(end - buf);
  // to_chars writes at least two exponent digits, so "1e-07" becomes "1e-7"; "1e-10" and "1e-300"
  // fail the test and stay as they are.
  if (scientific && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    buf[n - 2] = buf[n - 1];
    --n;
  }
  out.append(buf, n);
}

using Member = Json::object_t::value_type;

void AppendValue(std::string& out, const Json& value);

void AppendMember(std::string& out, const Member& member, bool& first) {
  if (!first) out.push_back(',');
  first = false;
  AppendString(out, member.first);
  out.push_back(':');
  AppendValue(out, member.second);
}

void AppendObject(std::string& out, const Json& value) {
  const auto& members = value.get_ref<const Json::object_t&>();
  bool first = true;
  out.push_back('{');
  if (IsRecord(value)) {
    // std::next skips the mark, which is always the first member of a record.
    for (auto it = std::next(members.begin()); it != members.end(); ++it) AppendMember(out, *it, first);
  } else {
    // std::string compares as unsigned bytes, which is the order the clients rely on.
    auto byKey = [](const Member& a, const Member& b) { return a.first < b.first; };
    // Most objects are already sorted and are written without a copy; otherwise pointers are
    // sorted, so the members themselves are never moved.
    if (std::is_sorted(members.begin(), members.end(), byKey)) {
      for (const auto& member : members) AppendMember(out, member, first);
    } else {
      std::vector<const Member*> sorted;
      sorted.reserve(members.size());
      for (const auto& member : members) sorted.push_back(&member);
      std::sort(sorted.begin(), sorted.end(), [](const Member* a, const Member* b) { return a->first < b->first; });
      for (const Member* member : sorted) AppendMember(out, *member, first);
    }
  }
  out.push_back('}');
}

void AppendValue(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      AppendObject(out, value);
      return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        AppendValue(out, element);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::string:
      AppendString(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::boolean:
      out.append(value.get<bool>() ? "true" : "false");
      return;
    case Json::value_t::number_integer:
      AppendInteger(out, value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      AppendInteger(out, value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      AppendFloat(out, value.get<double>());
      return;
    case Json::value_t::null:
    // Binary values have no JSON form, and the record mark itself is never reached here because
    // AppendObject skips it.
    case Json::value_t::binary:
    case Json::value_t::discarded:
      out.append("null");
      return;
  }
  out.append("null");
}

}  // namespace

void AppendJson(std::string& out, const Json& value) { AppendValue(out, value); }

std::string WriteJson(const Json& value) {
  std::string out;
  out.reserve(256);
  AppendValue(out, value);
  return out;
}

// After Key the flag is false, so the value that follows the colon gets no comma.
void JsonOut::BeforeValue() {
  if (comma_) out_.push_back(',');
  comma_ = true;
}

void JsonOut::BeginObject() {
  BeforeValue();
  out_.push_back('{');
  // Cleared so the first member gets no comma; EndObject sets it again, because the finished
  // object counts as one value at the outer level.
  comma_ = false;
#ifndef NDEBUG
  lastKeys_.emplace_back();
#endif
}

void JsonOut::EndObject() {
  out_.push_back('}');
  comma_ = true;
#ifndef NDEBUG
  lastKeys_.pop_back();
#endif
}

void JsonOut::BeginArray() {
  BeforeValue();
  out_.push_back('[');
  comma_ = false;
}

void JsonOut::EndArray() {
  out_.push_back(']');
  comma_ = true;
}

void JsonOut::Key(std::string_view key) {
#ifndef NDEBUG
  assert(!lastKeys_.empty() && "a key outside an object");
  // Keys must be strictly ascending, so a repeated key trips this assertion too.
  assert((lastKeys_.back().empty() || lastKeys_.back() < key) && "keys out of order");
  lastKeys_.back().assign(key);
#endif
  BeforeValue();
  AppendString(out_, key);
  out_.push_back(':');
  comma_ = false;
}

void JsonOut::String(std::string_view text) {
  BeforeValue();
  AppendString(out_, text);
}

void JsonOut::Int(std::int64_t value) {
  BeforeValue();
  AppendInteger(out_, value);
}

void JsonOut::Bool(bool value) {
  BeforeValue();
  out_.append(value ? "true" : "false");
}

void JsonOut::Null() {
  BeforeValue();
  out_.append("null");
}

// Each String call adds its own comma through BeforeValue, starting after the flag that BeginArray
// cleared.
void JsonOut::Strings(const std::vector<std::string>& texts) {
  BeginArray();
  for (const auto& text : texts) String(text);
  EndArray();
}

}  // namespace http
