#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// Answer values. Objects are written with their keys in ascending byte order unless they were
// made by Record(), which keeps insertion order (User, ErrorResponse, token claims).
using Json = nlohmann::ordered_json;

// An empty object that the writer emits in insertion order. Fill it as any object
// (rec["message"] = ...) and nest it anywhere.
//
// The mark is a first member under kRecordMarkKey whose value is a binary value of subtype
// kRecordMarkSubtype. Parsed JSON never holds binary values, so no client-made key can pass for
// the mark, and the writer never emits it. Because the mark is a real member, a record's size()
// and operator== count it: compare written text, or use IsRecord, rather than == against a
// plain object.
Json Record();
bool IsRecord(const Json& value);

inline constexpr std::string_view kRecordMarkKey{"\0\x01record", 8};
inline constexpr std::uint64_t kRecordMarkSubtype = 0x7e;

// Compact JSON: sorted map keys, "<", ">", "&", U+2028 and U+2029 escaped as \uXXXX,
// invalid UTF-8 replaced by U+FFFD, no trailing newline.
std::string WriteJson(const Json& value);
void AppendJson(std::string& out, const Json& value);

// Writes JSON straight into a string, for the busiest answers, whose shape is fixed: no tree of
// values is built first. Texts and numbers come out exactly as WriteJson writes them. An object's
// keys must be given in ascending byte order, the order WriteJson sorts them into; debug builds
// check it.
class JsonOut {
 public:
  explicit JsonOut(std::string& out) : out_(out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);
  void String(std::string_view text);
  void Int(std::int64_t value);
  void Bool(bool value);
  void Null();
  // An array of texts.
  void Strings(const std::vector<std::string>& texts);

  // A key and its value. Named per type: a text literal would convert to bool before it
  // converted to string_view.
  void StringField(std::string_view key, std::string_view text) {
    Key(key);
    String(text);
  }
  void IntField(std::string_view key, std::int64_t value) {
    Key(key);
    Int(value);
  }
  void BoolField(std::string_view key, bool value) {
    Key(key);
    Bool(value);
  }

 private:
  void BeforeValue();

  std::string& out_;
  bool comma_ = false;  // a value came before at this level
#ifndef NDEBUG
  std::vector<std::string> lastKeys_;  // the last key of each open object
#endif
};

}  // namespace http
