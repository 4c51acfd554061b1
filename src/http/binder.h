#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "util/error.h"

namespace http {

// Bounds on what one request body may hold. JSON deeper than kMaxJsonDepth nested arrays and
// objects, a JSON list field longer than kMaxListItems, or a form with more than kMaxFormPairs
// fields cannot be bound.
inline constexpr size_t kMaxJsonDepth = 64;
inline constexpr size_t kMaxListItems = 1000;
inline constexpr size_t kMaxFormPairs = 1000;

enum class FieldType { Text, Int, TextList };

// One field of a request record: its name in the record (for validation messages), the key it
// has in JSON bodies and forms, its type and its rules.
struct FieldSpec {
  std::string_view field;  // "Name"
  std::string_view key;    // "name"
  FieldType type = FieldType::Text;
  bool required = false;
  bool email = false;
  int min = 0;  // "min=6": at least that many characters
};

struct RecordSpec {
  std::string_view name;  // "ToolSubmitRequest"
  std::vector<FieldSpec> fields;
};

// A bound record: values by key. Absent fields read as "", 0 or an empty list.
class Bound {
 public:
  std::string Text(std::string_view key) const;
  int64_t Int(std::string_view key) const;
  std::vector<std::string> List(std::string_view key) const;
  // Whether the body carried the key at all (a list sent as [] is present).
  bool Has(std::string_view key) const;

  void SetText(std::string key, std::string value);
  void SetInt(std::string key, int64_t value);
  void SetList(std::string key, std::vector<std::string> value);

 private:
  std::map<std::string, std::string, std::less<>> texts_;
  std::map<std::string, int64_t, std::less<>> ints_;
  std::map<std::string, std::vector<std::string>, std::less<>> lists_;
};

// Binds by the request's Content-Type: JSON object for "application/json", multipart fields for
// "multipart/form-data", query plus url-encoded body for anything else, the query alone for GET.
// The error text is the decoder's description, or one validation line per failing field:
// "Key: 'ToolSubmitRequest.Name' Error:Field validation for 'Name' failed on the 'required' tag".
Result<Bound> Bind(const Request& req, const RecordSpec& recordSpec);
// The JSON path alone, whatever the Content-Type says.
Result<Bound> BindJson(const Request& req, const RecordSpec& recordSpec);

struct FormFile {
  std::string field;
  std::string filename;
  std::string contentType;
  std::string data;
};

// The fields of a url-encoded or multipart body (the query is not consulted).
struct Form {
  Pairs values;
  std::vector<FormFile> files;

  std::optional<std::string> First(std::string_view key) const;
  std::vector<std::string> All(std::string_view key) const;
  const FormFile* FirstFile(std::string_view field) const;
};

// Multipart bodies by their boundary; any other type as url-encoded. Fails on a malformed
// multipart body.
Result<Form> ParseForm(const Request& req);

// Percent-decoding of a url-encoded form or query ("+" is a blank); a field with a broken escape
// is dropped. Fails when more than kMaxFormPairs fields remain. Decoding never lengthens a text,
// so the values together are never larger than the input.
Result<Pairs> ParseUrlEncoded(std::string_view text);

}  // namespace http
