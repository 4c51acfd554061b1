#include "http/static_files.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "http/query.h"

namespace http {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

// The uploads folder, opened once per thread. Only a failed open is repeated (the folder may be
// created after the server starts); `reopen` opens it again by name, for a folder removed since.
int RootDirectory(const std::string& root, bool reopen = false) {
  thread_local std::string openedFor;
  thread_local int fd = -1;
  if (fd >= 0 && openedFor == root && !reopen) return fd;
  if (fd >= 0) ::close(fd);
  fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  openedFor = root;
  return fd;
}

bool Removed(int dir) {
  struct stat st {};
  return ::fstat(dir, &st) != 0 || st.st_nlink == 0;
}

// Non-blocking, so that a FIFO placed in the folder cannot hold the I/O thread in open(); it is
// refused right after as not a regular file. Reads of regular files ignore the flag.
long OpenAt2(int dir, const std::string& relative) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
}

// The kernel resolves the path and refuses any step out of the folder (a "..", an absolute or
// escaping link, a /proc magic link) in one call, where resolving it by hand first took a system
// call per path component. Kernels without openat2 get the resolve-and-compare check.
int OpenBeneath(const std::string& root, std::string_view rel) {
  const std::string relative(rel);
  if (int dir = RootDirectory(root); dir >= 0) {
    long fd = OpenAt2(dir, relative);
    // A miss is asked once more in a folder of the same name, when the one held was removed.
    if (fd < 0 && errno == ENOENT && Removed(dir) && (dir = RootDirectory(root, true)) >= 0) {
      fd = OpenAt2(dir, relative);
    }
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  }
  auto realRoot = RealPath(root);
  auto realFile = RealPath(root + "/" + relative);
  if (!realRoot || !realFile || !realFile->starts_with(*realRoot + "/")) return -1;
  return ::open(realFile->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// Only plain segments: no ".", "..", empty parts or NUL bytes, whatever encoding they arrived in.
bool SafeRelative(std::string_view rel) {
  if (rel.empty() || rel.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  while (start <= rel.size()) {
    auto end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    auto seg = rel.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string HttpDate(time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buffer;
}

std::optional<time_t> ParseHttpDate(std::string_view text) {
  static constexpr std::array<const char*, 3> kForms = {
      "%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %d %H:%M:%S %Y"};
  std::string s(text);
  for (const char* form : kForms) {
    std::tm tm{};
    const char* end = strptime(s.c_str(), form, &tm);
    if (end && *end == '\0') return timegm(&tm);
  }
  return std::nullopt;
}

struct ByteRange {
  uint64_t offset;
  uint64_t length;
};

enum class RangeOutcome { Whole, Partial, Unsatisfiable };

// Single ranges only; a list of several is answered with the whole file.
RangeOutcome ParseRange(std::string_view header, uint64_t size, ByteRange& out) {
  constexpr std::string_view kPrefix = "bytes=";
  if (header.substr(0, kPrefix.size()) != kPrefix) return RangeOutcome::Unsatisfiable;
  auto rangeSpec = header.substr(kPrefix.size());
  if (rangeSpec.find(',') != std::string_view::npos) return RangeOutcome::Whole;
  while (!rangeSpec.empty() && rangeSpec.front() == ' ') rangeSpec.remove_prefix(1);
  while (!rangeSpec.empty() && rangeSpec.back() == ' ') rangeSpec.remove_suffix(1);
  auto dash = rangeSpec.find('-');
  if (dash == std::string_view::npos) return RangeOutcome::Unsatisfiable;
  auto first = rangeSpec.substr(0, dash);
  auto last = rangeSpec.substr(dash + 1);
  auto digits = [](std::string_view s) {
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (first.empty()) {
    if (!digits(last)) return RangeOutcome::Unsatisfiable;
    uint64_t n = static_cast<uint64_t>(ParseInt(last));
    if (n == 0 || size == 0) return RangeOutcome::Unsatisfiable;
    if (n > size) n = size;
    out = {size - n, n};
    return RangeOutcome::Partial;
  }
  if (!digits(first) || (!last.empty() && !digits(last))) return RangeOutcome::Unsatisfiable;
  uint64_t start = static_cast<uint64_t>(ParseInt(first));
  if (start >= size) return RangeOutcome::Unsatisfiable;
  uint64_t end = size - 1;
  if (!last.empty()) {
    uint64_t e = static_cast<uint64_t>(ParseInt(last));
    if (e < start) return RangeOutcome::Unsatisfiable;
    if (e < end) end = e;
  }
  out = {start, end - start + 1};
  return RangeOutcome::Partial;
}

std::string ContentTypeFor(int fd, std::string_view name) {
  auto byExt = TypeByExtension(name);
  if (!byExt.empty()) return std::string(byExt);
  std::string head(512, '\0');
  const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return std::string(SniffContentType(head));
}

}  // namespace

std::string_view TypeByExtension(std::string_view name) {
  auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  static const std::array<std::pair<std::string_view, std::string_view>, 22> kTypes = {{
      {".avif", "image/avif"},
      {".bmp", "image/bmp"},
      {".css", "text/css; charset=utf-8"},
      {".gif", "image/gif"},
      {".htm", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".mp4", "video/mp4"},
      {".pdf", "application/pdf"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".webm", "video/webm"},
      {".webp", "image/webp"},
      {".xml", "text/xml; charset=utf-8"},
      {".zip", "application/zip"},
  }};
  auto ext = Lower(name.substr(dot));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return {};
}

std::string_view SniffContentType(std::string_view head) {
  auto starts = [&](std::string_view sig) { return head.substr(0, sig.size()) == sig; };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (head.size() >= 12 && starts("RIFF") && head.substr(8, 4) == "WEBP") return "image/webp";
  if (starts("%PDF-")) return "application/pdf";
  if (starts("PK\x03\x04")) return "application/zip";
  if (starts("BM")) return "image/bmp";
  // Text when nothing looks binary.
  for (unsigned char c : head) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) return "application/octet-stream";
  }
  std::string lower = Lower(head.substr(0, 64));
  size_t i = lower.find_first_not_of(" \t\r\n");
  if (i != std::string::npos && (lower.compare(i, 9, "<!doctype") == 0 || lower.compare(i, 5, "<html") == 0)) {
    return "text/html; charset=utf-8";
  }
  return "text/plain; charset=utf-8";
}

bool ServeStatic(const std::string& root, const Request& req, Response& res) {
  std::string_view path = req.Path();
  if (path.substr(0, kUploadsPrefix.size()) != kUploadsPrefix) return false;
  auto rel = path.substr(kUploadsPrefix.size());
  if (!SafeRelative(rel)) return false;

  // Resolved per request: a link inside the folder must not lead out of it.
  const int fd = OpenBeneath(root, rel);
  if (fd < 0) return false;
  auto file = std::make_shared<const Response::OpenFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const time_t mtime = st.st_mtim.tv_sec;

  res.SetHeader("Last-Modified", HttpDate(mtime));
  res.SetHeader("Accept-Ranges", "bytes");

  if (auto ius = req.Header("If-Unmodified-Since"); !ius.empty()) {
    if (auto t = ParseHttpDate(ius); t && mtime > *t) {
      res.SetStatus(412);
      res.MarkWritten();
      return true;
    }
  }
  if (auto ims = req.Header("If-Modified-Since"); !ims.empty()) {
    if (auto t = ParseHttpDate(ims); t && mtime <= *t) {
      res.SetStatus(304);
      res.MarkWritten();
      return true;
    }
  }

  res.SetHeader("Content-Type", ContentTypeFor(fd, rel));
  // Stored uploads are served as data, never as something the browser should guess about.
  res.SetHeader("X-Content-Type-Options", "nosniff");

  ByteRange range{0, size};
  auto rangeHeader = req.Header("Range");
  bool useRange = !rangeHeader.empty();
  if (auto ifRange = req.Header("If-Range"); useRange && !ifRange.empty()) {
    auto t = ParseHttpDate(ifRange);
    useRange = t && *t == mtime;
  }
  if (useRange) {
    switch (ParseRange(rangeHeader, size, range)) {
      case RangeOutcome::Unsatisfiable:
        res.SetStatus(416);
        res.SetHeader("Content-Range", "bytes */" + std::to_string(size));
        res.SetHeader("Content-Type", "text/plain; charset=utf-8");
        res.SetBody("invalid range");
        res.MarkWritten();
        return true;
      case RangeOutcome::Partial:
        res.SetStatus(206);
        res.SetHeader("Content-Range", "bytes " + std::to_string(range.offset) + "-" +
                                           std::to_string(range.offset + range.length - 1) + "/" +
                                           std::to_string(size));
        break;
      case RangeOutcome::Whole:
        range = {0, size};
        break;
    }
  }
  res.SetFile({std::move(file), range.offset, range.length});
  res.MarkWritten();
  return true;
}

}  // namespace http
