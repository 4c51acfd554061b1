#include "http/multipart.h"

#include "http/text.h"

namespace http {

namespace {

bool IsTokenChar(char c) {
  if (c <= ' ' || c >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// A token or a quoted string (backslash escapes the next character).
bool ReadParamValue(std::string_view s, size_t& i, std::string& out) {
  out.clear();
  if (i < s.size() && s[i] == '"') {
    for (++i; i < s.size(); ++i) {
      if (s[i] == '"') {
        ++i;
        return true;
      }
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      out.push_back(s[i]);
    }
    return false;  // unterminated
  }
  size_t start = i;
  while (i < s.size() && IsTokenChar(s[i])) ++i;
  out.assign(s.substr(start, i - start));
  return i > start;
}

// Splits the body at its delimiter lines ("--boundary"), accepting both CRLF and bare LF line ends
// as long as the body uses one of them consistently.
class PartScanner {
 public:
  PartScanner(std::string_view body, std::string_view boundary) : body_(body), dash_("--") {
    dash_.append(boundary);
  }

  // Moves past the preamble to the first delimiter line. False when there is none.
  bool Open(bool& closed) {
    size_t pos = 0;
    while (pos < body_.size()) {
      size_t eol = body_.find('\n', pos);
      std::string_view line = body_.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
      bool crlf = !line.empty() && line.back() == '\r';
      if (crlf) line.remove_suffix(1);
      int kind = DelimiterKind(line);
      if (kind != 0) {
        newline_ = crlf ? "\r\n" : "\n";
        closed = kind == 2;
        pos_ = eol == std::string_view::npos ? body_.size() : eol + 1;
        if (!closed && eol == std::string_view::npos) return false;
        return true;
      }
      if (eol == std::string_view::npos) break;
      pos = eol + 1;
    }
    return false;
  }

  enum class HeaderBlock { Found, BodyEnds, TooLong };

  // The header block of the next part, up to the blank line; the search stops once the block
  // would pass kMaxPartHeaderBytes.
  HeaderBlock Headers(std::string_view& block) {
    std::string blank = newline_ + newline_;
    if (body_.substr(pos_).starts_with(newline_)) {  // no headers at all
      block = {};
      pos_ += newline_.size();
      return HeaderBlock::Found;
    }
    // The block keeps the line end of its last header; the blank line's own line end is not in it.
    std::string_view window = body_.substr(pos_, kMaxPartHeaderBytes + newline_.size());
    size_t end = window.find(blank);
    if (end == std::string_view::npos) {
      return window.size() < body_.size() - pos_ ? HeaderBlock::TooLong : HeaderBlock::BodyEnds;
    }
    block = body_.substr(pos_, end + newline_.size());
    pos_ += end + blank.size();
    return HeaderBlock::Found;
  }

  // The content of the current part and whether its delimiter was the closing one. False when no
  // delimiter follows.
  bool Content(std::string_view& content, bool& closed) {
    const size_t start = pos_;
    size_t search = start;
    while (true) {
      size_t at;
      size_t skip;
      if (search == start && body_.substr(start).starts_with(dash_)) {
        at = start;  // empty part whose delimiter directly follows the blank line
        skip = 0;
      } else {
        at = body_.find(newline_ + dash_, search);
        if (at == std::string_view::npos) return false;
        skip = newline_.size();
      }
      size_t after = at + skip + dash_.size();
      int kind = DelimiterTail(after);
      if (kind != 0) {
        content = body_.substr(start, at - start);
        closed = kind == 2;
        return true;
      }
      search = at + 1;
    }
  }

 private:
  // 1 for "--boundary", 2 for "--boundary--" (each possibly followed by blanks), else 0.
  int DelimiterKind(std::string_view line) const {
    if (!line.starts_with(dash_)) return 0;
    std::string_view rest = line.substr(dash_.size());
    int kind = 1;
    if (rest.starts_with("--")) {
      kind = 2;
      rest.remove_prefix(2);
    }
    return rest.find_first_not_of(" \t") == std::string_view::npos ? kind : 0;
  }

  // Checks what follows a "--boundary" found at `after` and moves past its line.
  int DelimiterTail(size_t after) {
    size_t eol = body_.find(newline_, after);
    std::string_view rest = body_.substr(after, eol == std::string_view::npos ? std::string_view::npos : eol - after);
    std::string line = dash_ + std::string(rest);
    int kind = DelimiterKind(line);
    if (kind == 1 && eol == std::string_view::npos) return 0;  // a part must follow on a new line
    if (kind == 2 && eol == std::string_view::npos) {
      pos_ = body_.size();
      return kind;
    }
    if (kind != 0) pos_ = eol + newline_.size();
    return kind;
  }

  std::string_view body_;
  std::string dash_;
  std::string newline_ = "\r\n";
  size_t pos_ = 0;
};

struct PartHeaders {
  std::string name;
  std::string filename;
  bool hasFilename = false;
  std::string contentType;
};

enum class MediaTypeRead { Ok, Malformed, TooManyParams };

MediaTypeRead ReadMediaType(std::string_view value, MediaType& out);

// Header lines of one part; continuation lines (starting with a blank) join the previous one.
Status ParsePartHeaders(std::string_view block, PartHeaders& out) {
  std::vector<std::pair<std::string, std::string>> headers;
  size_t pos = 0;
  while (pos < block.size()) {
    size_t eol = block.find('\n', pos);
    if (eol == std::string_view::npos) eol = block.size();
    std::string_view line = block.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = eol + 1;
    if (line.empty()) continue;
    if (line[0] == ' ' || line[0] == '\t') {
      if (headers.empty()) return Fail("multipart: malformed part header");
      headers.back().second.append(" ").append(TrimSpace(line));
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return Fail("multipart: malformed part header");
    headers.emplace_back(std::string(TrimSpace(line.substr(0, colon))), std::string(TrimSpace(line.substr(colon + 1))));
  }
  for (const auto& [name, value] : headers) {
    if (EqualFold(name, "Content-Type") && out.contentType.empty()) {
      out.contentType = value;
    } else if (EqualFold(name, "Content-Disposition")) {
      MediaType disposition;
      auto read = ReadMediaType(value, disposition);
      if (read == MediaTypeRead::TooManyParams) return Fail("multipart: too many parameters in a part header");
      // An unreadable disposition leaves the part without a name, so it is skipped.
      if (read != MediaTypeRead::Ok || disposition.type != "form-data") continue;
      out.name = std::string(disposition.Param("name"));
      for (const auto& [key, v] : disposition.params) {
        if (key == "filename") {
          out.hasFilename = true;
          out.filename = v;
        }
      }
    }
  }
  return {};
}

// The last path element of a client-supplied file name: it names a file, never a place.
std::string BaseName(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  size_t slash = name.rfind('/');
  if (slash != std::string_view::npos && name.size() > 1) name.remove_prefix(slash + 1);
  return std::string(name);
}

}  // namespace

std::string_view MediaType::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return {};
}

bool ParseMediaType(std::string_view value, MediaType& out) { return ReadMediaType(value, out) == MediaTypeRead::Ok; }

namespace {

MediaTypeRead ReadMediaType(std::string_view value, MediaType& out) {
  constexpr auto kMalformed = MediaTypeRead::Malformed;
  out = MediaType{};
  size_t semicolon = value.find(';');
  out.type = Lower(TrimSpace(value.substr(0, semicolon)));
  if (out.type.empty()) return kMalformed;
  if (semicolon == std::string_view::npos) return MediaTypeRead::Ok;
  size_t i = semicolon + 1;
  while (true) {
    SkipBlanks(value, i);
    if (i >= value.size()) return MediaTypeRead::Ok;
    if (value[i] == ';') {  // tolerate empty parameters ("a;;b=c", a trailing ";")
      ++i;
      continue;
    }
    size_t start = i;
    while (i < value.size() && IsTokenChar(value[i])) ++i;
    std::string name = Lower(value.substr(start, i - start));
    SkipBlanks(value, i);
    if (name.empty() || i >= value.size() || value[i] != '=') return kMalformed;
    ++i;
    SkipBlanks(value, i);
    std::string v;
    if (!ReadParamValue(value, i, v)) return kMalformed;
    // The repeat check below compares with every earlier parameter, so their number is bounded.
    if (out.params.size() == kMaxMediaTypeParams) return MediaTypeRead::TooManyParams;
    for (const auto& [key, existing] : out.params) {
      if (key == name) return kMalformed;  // a repeated parameter is ambiguous
    }
    out.params.emplace_back(std::move(name), std::move(v));
    SkipBlanks(value, i);
    if (i < value.size()) {
      if (value[i] != ';') return kMalformed;
      ++i;
    }
  }
}

}  // namespace

Result<Form> ParseMultipart(std::string_view body, std::string_view boundary) {
  if (boundary.empty()) return Fail("multipart: invalid boundary");
  PartScanner scanner(body, boundary);
  bool closed = false;
  if (!scanner.Open(closed)) return Fail("multipart: no opening boundary");
  Form form;
  size_t parts = 0;
  while (!closed) {
    if (++parts > kMaxMultipartParts) {
      return Fail("multipart: more than " + std::to_string(kMaxMultipartParts) + " parts");
    }
    std::string_view headerBlock;
    switch (scanner.Headers(headerBlock)) {
      case PartScanner::HeaderBlock::Found: break;
      case PartScanner::HeaderBlock::BodyEnds: return Fail("multipart: unexpected end of part headers");
      case PartScanner::HeaderBlock::TooLong: return Fail("multipart: part header too long");
    }
    PartHeaders headers;
    if (auto read = ParsePartHeaders(headerBlock, headers); !read) return Fail(read.error());
    std::string_view content;
    if (!scanner.Content(content, closed)) return Fail("multipart: missing closing boundary");
    if (headers.name.empty()) continue;
    if (headers.hasFilename && !headers.filename.empty()) {
      form.files.push_back(
          FormFile{headers.name, BaseName(headers.filename), headers.contentType, std::string(content)});
    } else {
      form.values.emplace_back(std::move(headers.name), std::string(content));
    }
  }
  return form;
}

}  // namespace http
