/*
 * Turns a request's query or body into a Bound, a set of text, integer and text-list values keyed
 * by a RecordSpec's field keys, and then checks them against each field's rules. Bind picks the
 * reader: GET binds the query, JSON goes through a streaming reader that keeps only the record's
 * top-level keys, multipart goes through ParseForm, and anything else is read as a url-encoded
 * body. The url-encoded reader falls back to the query key by key. Every reader ends in Validate,
 * which collects one message line per broken field. Form and ParseForm are also used by handlers
 * that read form fields themselves.
 */
#include "http/binder.h"

#include <charconv>
#include <functional>
#include <limits>

#include "http/json.h"
#include "http/multipart.h"
#include "http/text.h"

namespace http {

// ---- Bound and Form ----

std::string Bound::Text(std::string_view key) const {
  // A key that was never set reads as an empty string, the same as one sent empty.
  auto it = texts_.find(key);
  return it == texts_.end() ? std::string() : it->second;
}

// Missing reads as 0, so FailedRule cannot tell an absent integer from an explicit 0.
int64_t Bound::Int(std::string_view key) const {
  auto it = ints_.find(key);
  return it == ints_.end() ? 0 : it->second;
}

std::vector<std::string> Bound::List(std::string_view key) const {
  auto it = lists_.find(key);
  return it == lists_.end() ? std::vector<std::string>() : it->second;
}

// True if any of the three maps holds the key, including an empty list that was set.
bool Bound::Has(std::string_view key) const {
  return texts_.contains(key) || ints_.contains(key) || lists_.contains(key);
}

// Setting a key again replaces its earlier value.
void Bound::SetText(std::string key, std::string value) { texts_[std::move(key)] = std::move(value); }
void Bound::SetInt(std::string key, int64_t value) { ints_[std::move(key)] = value; }
void Bound::SetList(std::string key, std::vector<std::string> value) { lists_[std::move(key)] = std::move(value); }

// Searches in body order, so for a repeated key the first value wins.
std::optional<std::string> Form::First(std::string_view key) const {
  for (const auto& [k, v] : values) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::vector<std::string> Form::All(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : values) {
    if (k == key) out.push_back(v);
  }
  return out;
}

// Returns a pointer into files, good only while this Form is.
const FormFile* Form::FirstFile(std::string_view field) const {
  for (const auto& file : files) {
    if (file.field == field) return &file;
  }
  return nullptr;
}

// ---- url-encoded text ----

namespace {

// Returns -1 for anything that is not a hex digit, which Unescape treats as a broken escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes '+' as a space and "%XX" as one byte. Any other byte is copied as is.
bool Unescape(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // There must be two characters after the '%': in "a%4" (size 3, '%' at 1), 1 + 2 >= 3, so
      // decoding fails.
      if (i + 2 >= in.size()) return false;
      int hi = HexValue(in[i + 1]);
      int lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // For "%41", hi is 4 and lo is 1, giving 4 * 16 + 1 = 65.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

// Splits on '&' and then on the first '='. Pairs keep their order, and repeated keys stay as
// separate pairs.
Result<Pairs> ParseUrlEncoded(std::string_view text) {
  Pairs pairs;
  size_t fields = 0;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Empty pieces from "a&&b" or a trailing '&' are skipped and not counted.
    if (piece.empty()) continue;
    // Each field costs far more than the bytes it takes ("a&"), so their number is what is bounded.
    if (++fields > kMaxFormPairs) return Fail("url-encoded: more than " + std::to_string(kMaxFormPairs) + " fields");
    // A piece without '=' becomes a key with an empty value.
    size_t eq = piece.find('=');
    std::string key, value;
    // A pair with a broken escape is dropped; the rest of the form still counts.
    if (!Unescape(piece.substr(0, eq), key)) continue;
    if (eq != std::string_view::npos && !Unescape(piece.substr(eq + 1), value)) continue;
    pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

Result<Form> ParseForm(const Request& req) {
  MediaType media;
  // Only a parsed multipart media type with a boundary reaches the multipart reader.
  if (ParseMediaType(req.Header("Content-Type"), media) && media.type == "multipart/form-data") {
    std::string_view boundary = media.Param("boundary");
    if (boundary.empty()) return Fail("multipart: no boundary in Content-Type");
    return ParseMultipart(req.Body(), boundary);
  }
  // Catches a Content-Type that names multipart but could not be parsed, so it is not misread as
  // url-encoded.
  if (req.ContentType() == "multipart/form-data") return Fail("multipart: malformed Content-Type");
  auto values = ParseUrlEncoded(req.Body());
  if (!values) return Fail(values.error());
  // A url-encoded form carries no files.
  return Form{std::move(*values), {}};
}

// ---- binding ----

namespace {

std::string_view TypeName(FieldType type) {
  switch (type) {
    case FieldType::Text: return "string";
    case FieldType::Int: return "int";
    case FieldType::TextList: return "[]string";
  }
  // Reached only if the type holds a value outside the three cases.
  return "string";
}

// Strict base-10 integer for form values: optional sign, digits, within 64 bits.
std::optional<int64_t> ParseFormInt(std::string_view text) {
  // An empty value binds as 0 instead of failing, which a required Int then reports as missing.
  if (text.empty()) return 0;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // from_chars takes a minus sign but not a plus sign.
  std::string_view number = text.front() == '-' ? text : digits;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A value beyond 64 bits, such as "9223372036854775808", fails here with a range error.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// Counts UTF-8 characters by skipping continuation bytes: "é" is two bytes but counts as 1.
size_t CountCharacters(std::string_view s) {
  size_t count = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool IsAtext(unsigned char c) {
  // Every non-ASCII byte is accepted, so multi-byte characters pass byte by byte.
  if (c >= 0x80) return true;  // international addresses
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsLetterOrDigit(unsigned char c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsLetter(unsigned char c) { return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// local@domain: a dot-atom local part, and a domain of at least two labels whose last one
// starts and ends with a letter.
bool IsEmail(std::string_view s) {
  // The last '@' splits the address; any earlier '@' stays in the local part, where the atext
  // check rejects it.
  size_t at = s.rfind('@');
  // Rejects an empty local part ("@x.org") and an empty domain ("a@").
  if (at == std::string_view::npos || at == 0 || at + 1 >= s.size()) return false;
  std::string_view local = s.substr(0, at);
  std::string_view domain = s.substr(at + 1);
  // A dot may not start or end the local part, nor appear twice in a row.
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  for (unsigned char c : local) {
    if (c != '.' && !IsAtext(c)) return false;
  }
  if (domain.back() == '.') domain.remove_suffix(1);
  std::vector<std::string_view> labels;
  while (true) {
    size_t dot = domain.find('.');
    labels.push_back(domain.substr(0, dot));
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  // A single-label domain such as "a@localhost" is rejected.
  if (labels.size() < 2) return false;
  for (std::string_view label : labels) {
    // Labels may contain '-' or '_' inside, but must start and end with a letter or digit.
    if (label.empty() || !IsLetterOrDigit(label.front()) || !IsLetterOrDigit(label.back())) return false;
    for (unsigned char c : label) {
      if (!IsLetterOrDigit(c) && c != '-' && c != '_') return false;
    }
  }
  std::string_view top = labels.back();
  return IsLetter(top.front()) && IsLetter(top.back());
}

// The first rule of a field that its value breaks, or nothing.
std::optional<std::string_view> FailedRule(const FieldSpec& field, const Bound& bound) {
  switch (field.type) {
    case FieldType::Text: {
      std::string value = bound.Text(field.key);
      if (field.required && value.empty()) return "required";
      if (field.email && !IsEmail(value)) return "email";
      // Counts characters, not bytes: "héllo" is six bytes but five characters.
      if (field.min > 0 && CountCharacters(value) < static_cast<size_t>(field.min)) return "min";
      return std::nullopt;
    }
    case FieldType::Int: {
      int64_t value = bound.Int(field.key);
      // An explicit 0 is reported as missing, the same as an absent key.
      if (field.required && value == 0) return "required";
      if (field.min > 0 && value < field.min) return "min";
      return std::nullopt;
    }
    case FieldType::TextList: {
      // A list that is present meets required even when it is empty; only min looks at its length.
      if (field.required && !bound.Has(field.key)) return "required";
      if (field.min > 0 && bound.List(field.key).size() < static_cast<size_t>(field.min)) return "min";
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Every field is checked, so one error can hold several lines.
Result<Bound> Validate(const RecordSpec& recordSpec, Bound bound) {
  std::string lines;
  for (const auto& field : recordSpec.fields) {
    auto rule = FailedRule(field, bound);
    if (!rule) continue;
    if (!lines.empty()) lines.push_back('\n');
    // A line reads, for example: Key: 'UpdateStatusRequest.Action' Error:Field validation for
    // 'Action' failed on the 'required' tag.
    lines.append("Key: '").append(recordSpec.name).append(".").append(field.field).append("' Error:Field validation for '");
    lines.append(field.field).append("' failed on the '").append(*rule).append("' tag");
  }
  if (!lines.empty()) return Fail(std::move(lines));
  return bound;
}

// Values of one key as a form offers them: nothing when the key is absent.
using ValuesOf = std::function<std::vector<std::string>(std::string_view key)>;

// Reads each field of the spec in order. An absent key leaves the field unset, Text keeps the
// first value, and TextList keeps them all.
Result<Bound> BindValues(const RecordSpec& recordSpec, const ValuesOf& valuesOf) {
  Bound bound;
  for (const auto& field : recordSpec.fields) {
    std::vector<std::string> values = valuesOf(field.key);
    if (values.empty()) continue;
    std::string key(field.key);
    switch (field.type) {
      case FieldType::Text:
        bound.SetText(std::move(key), std::move(values.front()));
        break;
      case FieldType::Int: {
        auto number = ParseFormInt(values.front());
        // A bad integer stops binding before Validate, so the error names only that field.
        if (!number) {
          return Fail("invalid integer value \"" + values.front() + "\" for field " + std::string(field.key));
        }
        bound.SetInt(std::move(key), *number);
        break;
      }
      case FieldType::TextList:
        bound.SetList(std::move(key), std::move(values));
        break;
    }
  }
  return Validate(recordSpec, std::move(bound));
}

std::vector<std::string> AllOf(const Pairs& pairs, std::string_view key) {
  std::vector<std::string> out;
  for (const auto& [k, v] : pairs) {
    if (k == key) out.push_back(v);
  }
  return out;
}

// Used for GET, where the body is not read.
Result<Bound> BindQuery(const Request& req, const RecordSpec& recordSpec) {
  const Pairs& query = req.QueryPairs();
  return BindValues(recordSpec, [&](std::string_view key) { return AllOf(query, key); });
}

// Query plus url-encoded body: a key the body carries takes its values from the body only.
Result<Bound> BindUrlEncoded(const Request& req, const RecordSpec& recordSpec) {
  // Parsing the body can fail outright, for example with too many fields, and then the whole bind
  // fails.
  auto parsed = ParseUrlEncoded(req.Body());
  if (!parsed) return Fail(parsed.error());
  const Pairs& body = *parsed;
  const Pairs& query = req.QueryPairs();
  return BindValues(recordSpec, [&](std::string_view key) {
    auto values = AllOf(body, key);
    // The query only fills keys the body does not carry; the two sources are never merged for one
    // key.
    return values.empty() ? AllOf(query, key) : values;
  });
}

Result<Bound> BindMultipart(const Request& req, const RecordSpec& recordSpec) {
  auto form = ParseForm(req);
  if (!form) return Fail(form.error());
  // The records hold text only; an uploaded file where text is expected cannot be bound.
  for (const auto& field : recordSpec.fields) {
    // Only the record's own keys are checked; files under other names are ignored.
    if (form->FirstFile(field.key) != nullptr) {
      return Fail("multipart: field " + std::string(field.key) + " is a file");
    }
  }
  return BindValues(recordSpec, [&](std::string_view key) { return form->All(key); });
}

// What the top-level object holds under one of the record's keys. Only the last value of a
// repeated key counts, as when the object is read whole.
struct JsonMember {
  // null until the key is met at the top level; after that, the type of its most recent value.
  Json::value_t type = Json::value_t::null;
  std::string text;
  int64_t integer = 0;
  uint64_t unsignedInteger = 0;
  // A list field's elements (null reads as ""), and the type of the first element that is
  // neither a string nor null.
  std::vector<std::string> list;
  // Once set, the whole list is rejected as a type mismatch naming this type.
  std::optional<Json::value_t> badElement;
};

std::string_view JsonTypeName(Json::value_t type) {
  switch (type) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    // Every number kind, and any type not listed above, is named "number".
    default: return "number";
  }
}

std::unexpected<::Error> TypeMismatch(const RecordSpec& recordSpec, const FieldSpec& field, Json::value_t type) {
  std::string text = "json: cannot unmarshal ";
  text.append(JsonTypeName(type)).append(" into field ").append(recordSpec.name).append(".").append(field.key);
  text.append(" of type ").append(TypeName(field.type));
  return Fail(std::move(text));
}

// Reads a JSON body as a stream of events and keeps only the record's keys of the top-level
// object, so a body costs no more than its own size whatever its shape: no tree of the whole
// document is built, nesting is cut off at kMaxJsonDepth and a list field at kMaxListItems.
class RecordReader final : public nlohmann::json_sax<Json> {
 public:
  // One empty slot per spec field, in spec order; a slot fills only when its key appears at the
  // top level.
  explicit RecordReader(const RecordSpec& recordSpec) : spec_(recordSpec), members_(recordSpec.fields.size()) {}

  bool null() override { return Scalar(Json::value_t::null); }
  bool boolean(bool) override { return Scalar(Json::value_t::boolean); }
  bool number_integer(number_integer_t value) override {
    // Also counted as a list element, where a number spoils the list.
    if (auto* member = MemberValue(Json::value_t::number_integer)) member->integer = value;
    return Element(Json::value_t::number_integer);
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (auto* member = MemberValue(Json::value_t::number_unsigned)) member->unsignedInteger = value;
    return Element(Json::value_t::number_unsigned);
  }
  bool number_float(number_float_t, const string_t&) override { return Scalar(Json::value_t::number_float); }
  bool string(string_t& value) override {
    // The parser hands over its own buffer, which it resets before the next token.
    if (auto* member = MemberValue(Json::value_t::string)) {
      member->text = std::move(value);
      return true;
    }
    // Inside a list field, a string becomes the next element.
    if (InList()) return Append(std::move(value));
    return Element(Json::value_t::string);
  }
  bool binary(binary_t&) override { return Scalar(Json::value_t::binary); }

  bool start_object(std::size_t) override { return Open(Json::value_t::object); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::value_t::array); }
  bool end_array() override { return Close(); }

  bool key(string_t& name) override {
    // Keys below the top level, or under a root that is not an object, leave the current member
    // unchanged.
    if (depth_ != 1 || root_ != Json::value_t::object) return true;
    // Reset first, so the values of keys outside the spec are skipped.
    current_ = kNone;
    for (size_t i = 0; i < spec_.fields.size(); ++i) {
      if (spec_.fields[i].key == name) {
        current_ = i;
        break;
      }
    }
    return true;
  }

  // Returning false stops the parse; BindJson then reports this message.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

  // Why reading stopped early; empty when the body was read to its end.
  const std::string& Error() const { return error_; }
  std::optional<Json::value_t> Root() const { return root_; }
  std::vector<std::optional<JsonMember>>& Members() { return members_; }

 private:
  // Marks "no member", both for current_ and for listing_.
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The member of the top-level object that a value at this place sets, if the record has it.
  JsonMember* MemberValue(Json::value_t type) {
    // The first value seen at depth 0 is the root; its type decides later whether members count.
    if (depth_ == 0) {
      root_ = type;
      return nullptr;
    }
    if (depth_ != 1 || root_ != Json::value_t::object || current_ == kNone) return nullptr;
    auto& member = members_[current_];
    // A repeated key replaces the earlier value, so {"a":"x","a":"y"} keeps "y".
    member = JsonMember{.type = type};
    return &*member;
  }

  // Only values directly inside a list field's array are elements; deeper values are not.
  bool InList() const { return depth_ == 2 && listing_ != kNone; }

  bool Append(std::string value) {
    auto& list = members_[listing_]->list;
    // Reaching the cap stops parsing with an error instead of dropping extra elements.
    if (list.size() >= kMaxListItems) {
      error_ = "json: more than " + std::to_string(kMaxListItems) + " elements in field " + std::string(spec_.name) +
               "." + std::string(spec_.fields[listing_].key);
      return false;
    }
    list.push_back(std::move(value));
    return true;
  }

  // A value inside a list field: null reads as "", anything else but a string spoils the list.
  bool Element(Json::value_t type) {
    if (!InList()) return true;
    if (type == Json::value_t::null) return Append({});
    auto& member = *members_[listing_];
    // Only the first bad type is kept, so [1, true] reports a number.
    if (!member.badElement) member.badElement = type;
    return true;
  }

  bool Scalar(Json::value_t type) {
    MemberValue(type);
    return Element(type);
  }

  bool Open(Json::value_t type) {
    // Refusing before depth_ grows keeps the depth at or below kMaxJsonDepth.
    if (depth_ >= kMaxJsonDepth) {
      error_ = "json: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    // Worked out before depth_ changes, since the check relies on the array sitting at depth 1.
    const bool listStarts = type == Json::value_t::array && depth_ == 1 && root_ == Json::value_t::object &&
                            current_ != kNone && spec_.fields[current_].type == FieldType::TextList;
    MemberValue(type);
    // An array or object inside a list field spoils the list.
    Element(type);
    ++depth_;
    if (listStarts) listing_ = current_;
    return true;
  }

  bool Close() {
    --depth_;
    // Leaving the list's array brings the depth back to 1 and ends the list; closing something
    // nested in an element does not.
    if (depth_ == 1) listing_ = kNone;
    return true;
  }

  const RecordSpec& spec_;
  std::vector<std::optional<JsonMember>> members_;
  std::optional<Json::value_t> root_;
  size_t depth_ = 0;
  size_t current_ = kNone;
  size_t listing_ = kNone;
  std::string error_;
};

Status BindJsonMember(const RecordSpec& recordSpec, const FieldSpec& field, JsonMember& value, Bound& bound) {
  // null, whether from an explicit null or from a key with no value recorded, leaves the field
  // unset.
  if (value.type == Json::value_t::null) return {};  // null leaves the field as if absent
  std::string key(field.key);
  switch (field.type) {
    case FieldType::Text:
      if (value.type != Json::value_t::string) return TypeMismatch(recordSpec, field, value.type);
      bound.SetText(std::move(key), std::move(value.text));
      return {};
    case FieldType::Int:
      if (value.type == Json::value_t::number_integer) {
        bound.SetInt(std::move(key), value.integer);
        return {};
      }
      // Unsigned values fit only up to the int64 maximum: 9223372036854775808 is reported as a
      // number mismatch.
      if (value.type == Json::value_t::number_unsigned &&
          value.unsignedInteger <= uint64_t(std::numeric_limits<int64_t>::max())) {
        bound.SetInt(std::move(key), static_cast<int64_t>(value.unsignedInteger));
        return {};
      }
      return TypeMismatch(recordSpec, field, value.type);
    case FieldType::TextList:
      if (value.type != Json::value_t::array) return TypeMismatch(recordSpec, field, value.type);
      // The array itself was fine, but an element of the wrong type rejects the whole list.
      if (value.badElement) return TypeMismatch(recordSpec, field, *value.badElement);
      bound.SetList(std::move(key), std::move(value.list));
      return {};
  }
  return {};
}

}  // namespace

Result<Bound> BindJson(const Request& req, const RecordSpec& recordSpec) {
  // A body of only whitespace fails with "EOF" before parsing.
  if (TrimSpace(req.Body()).empty()) return Fail("EOF");
  RecordReader reader(recordSpec);
  bool read = false;
  try {
    // Library exceptions are turned into failures below, so none escapes from binding.
    read = Json::sax_parse(req.Body(), &reader);
  } catch (const Json::exception& e) {
    return Fail(e.what());
  }
  // A stop without any recorded message gets a fixed message instead.
  if (!read) return Fail(reader.Error().empty() ? std::string("json: unreadable body") : reader.Error());
  Bound bound;
  auto root = reader.Root().value_or(Json::value_t::null);
  // A body of null binds nothing and goes straight to validation, where required fields fail.
  if (root != Json::value_t::null) {
    if (root != Json::value_t::object) {
      // For a body of [1], the error reads: cannot unmarshal array into the record's name.
      return Fail("json: cannot unmarshal " + std::string(JsonTypeName(root)) + " into " + std::string(recordSpec.name));
    }
    auto& members = reader.Members();
    for (size_t i = 0; i < recordSpec.fields.size(); ++i) {
      if (!members[i]) continue;
      // The first member with a type mismatch ends binding, before Validate runs.
      if (auto status = BindJsonMember(recordSpec, recordSpec.fields[i], *members[i], bound); !status) {
        return Fail(status.error());
      }
    }
  }
  return Validate(recordSpec, std::move(bound));
}

Result<Bound> Bind(const Request& req, const RecordSpec& recordSpec) {
  // GET binds only the query, whatever the body or Content-Type.
  if (req.Method() == "GET") return BindQuery(req, recordSpec);
  std::string media = req.ContentType();
  if (media == "application/json") return BindJson(req, recordSpec);
  if (media == "multipart/form-data") return BindMultipart(req, recordSpec);
  // Any other or missing Content-Type is read as url-encoded.
  return BindUrlEncoded(req, recordSpec);
}

}  // namespace http
