/*
 * Creates folder chains and writes files through raw POSIX calls, turning each failed call's errno
 * into an Error that names the step and the target path. WriteFileAtomically takes sibling names
 * from TemporaryName and opens them exclusively, retrying with a fresh name on a clash.
 */
#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>
#include <openssl/rand.h>

namespace utils {
namespace {

Error SystemError(std::string_view op, const std::string& path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

// A name beside the target that no other writer picks, hidden from listings.
std::string TemporaryName(const std::string& path) {
  // Eight random bytes give sixteen hex digits, with the monotonic clock's tick count as the
  // fallback source; "img/a.png" becomes "img/.a.png.<16 hex>.tmp" in the same folder, so the
  // later rename never crosses file systems.
  unsigned char random[8] = {};
  if (RAND_bytes(random, sizeof random) != 1) {
    auto nanos = std::chrono::steady_clock::now().time_since_epoch().count();
    std::memcpy(random, &nanos, std::min(sizeof random, sizeof nanos));
  }
  std::string suffix;
  for (unsigned char b : random) suffix += fmt::format("{:02x}", b);
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + "." + suffix + ".tmp";
}

}  // namespace

Status MakeDirectories(const std::string& path, unsigned mode) {
  // The search starts at pos+1, so a leading slash yields no empty part: "/a/b" tries "/a" and
  // then, with pos at npos, the whole path, which also ends the loop.
  for (size_t pos = 0; pos != std::string::npos;) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) == 0) continue;
    int err = errno;
    struct stat st{};
    // An existing folder, possibly made meanwhile by another writer, counts as success; an
    // existing non-folder is reported as ENOTDIR.
    if (err == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return std::unexpected(SystemError("mkdir", part, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    temp = TemporaryName(path);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    // Only a name clash earns one of the four tries; any other open error stops at once.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(SystemError("open", path, errno));
  auto fail = [&](std::string_view op, int err) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(SystemError(op, path, err));
  };
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::fsync(fd) != 0) return fail("sync", errno);
  int closed = ::close(fd);
  // Cleared before the check, so fail does not close the descriptor a second time.
  fd = -1;
  if (closed != 0) return fail("close", errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename", errno);
  return {};
}

}  // namespace utils
