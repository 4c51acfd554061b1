#include "util/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "util/http_fetch.h"

namespace utils {
namespace {

constexpr std::string_view kUploadRoot = "uploads/images";

struct Month {
  int year = 0;
  int month = 0;
};

Month CurrentMonth() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1};
}

std::string MonthDirectory(Month m) { return fmt::format("{}/{:04d}/{:02d}", kUploadRoot, m.year, m.month); }

Error SystemError(std::string_view op, const std::string& path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

// mkdir -p with rwxr-xr-x; safe when another request creates the same directory meanwhile.
Status MakeDirectories(const std::string& path) {
  for (size_t pos = 0; pos != std::string::npos;) {
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0755) == 0) continue;
    int err = errno;
    struct stat st{};
    if (err == EEXIST && ::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return std::unexpected(SystemError("mkdir", part, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

Status WriteFile(const std::string& path, std::string_view bytes, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return std::unexpected(SystemError("open", path, errno));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(SystemError("write", path, err));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return std::unexpected(SystemError("close", path, errno));
  return {};
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr std::array<int8_t, 256> MakeBase64Table() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kBase64Table = MakeBase64Table();

Error CorruptBase64(size_t at) { return Error(fmt::format("illegal base64 data at input byte {}", at)); }

}  // namespace

std::string FileExtension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (name.find_first_of("/\\", dot) != std::string_view::npos) return {};
  return std::string(name.substr(dot));
}

std::string GenerateFileName(std::string_view originalName) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::string seed = fmt::format("{}_{}", nanos, originalName);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(seed.data(), seed.size(), digest, &length, EVP_md5(), nullptr);
  std::string name;
  for (unsigned i = 0; i < 8 && i < length; ++i) name += fmt::format("{:02x}", digest[i]);
  std::string ext = FileExtension(originalName);
  return name + (ext.empty() ? ".jpg" : ext);
}

std::string GetUploadPath() { return MonthDirectory(CurrentMonth()); }

Status EnsureUploadDir() { return MakeDirectories(GetUploadPath()); }

bool IsBase64Image(std::string_view url) { return url.starts_with("data:image/"); }

bool IsExternalURL(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

bool IsAllowedImageExtension(std::string_view extension) {
  auto ext = ToLower(extension);
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".gif" || ext == ".webp";
}

std::string ExtensionForMediaType(std::string_view mediaType) {
  if (mediaType.find("jpeg") != std::string_view::npos || mediaType.find("jpg") != std::string_view::npos) {
    return ".jpg";
  }
  if (mediaType.find("png") != std::string_view::npos) return ".png";
  if (mediaType.find("gif") != std::string_view::npos) return ".gif";
  if (mediaType.find("webp") != std::string_view::npos) return ".webp";
  return ".jpg";
}

std::string DownloadExtension(std::string_view url, std::string_view contentType) {
  std::string ext = FileExtension(url);
  if (IsAllowedImageExtension(ext)) return ext;
  return ExtensionForMediaType(contentType);
}

Result<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(CorruptBase64(text.size() - text.size() % 4));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    uint32_t group = 0;
    int padding = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=') {
        // Padding only closes the last group, and only its final one or two places.
        if (!last || j < 2 || (j == 2 && text[i + 3] != '=')) return std::unexpected(CorruptBase64(i + j));
        ++padding;
        group <<= 6;
        continue;
      }
      if (padding > 0) return std::unexpected(CorruptBase64(i + j));
      int8_t v = kBase64Table[static_cast<unsigned char>(c)];
      if (v < 0) return std::unexpected(CorruptBase64(i + j));
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<char>((group >> 16) & 0xff));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xff));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

Result<std::string> StoreImage(std::string_view bytes, std::string_view givenName, unsigned mode) {
  // One reading of the clock for both the directory and the URL, so they agree at a month's end.
  Month month = CurrentMonth();
  std::string dir = MonthDirectory(month);
  if (auto made = MakeDirectories(dir); !made) return Fail(made.error().Wrap("failed to create upload directory: "));
  std::string name = GenerateFileName(givenName);
  std::string path = dir + "/" + name;
  if (auto written = WriteFile(path, bytes, mode); !written) return Fail(written.error().Wrap("failed to save file: "));
  return "/" + path;
}

Result<std::string> SaveBase64Image(std::string_view base64Data) {
  auto comma = base64Data.find(',');
  if (comma == std::string_view::npos || base64Data.find(',', comma + 1) != std::string_view::npos) {
    return Fail("invalid base64 format");
  }
  std::string extension = ExtensionForMediaType(base64Data.substr(0, comma));
  auto bytes = DecodeBase64(base64Data.substr(comma + 1));
  if (!bytes) return Fail(bytes.error().Wrap("failed to decode base64: "));
  return StoreImage(*bytes, "base64" + extension, kStoredImageMode);
}

Result<std::string> DownloadAndSaveImage(std::string_view url) {
  auto acceptable = [](const httpfetch::Head& head) {
    return head.status == 200 && head.contentType.starts_with("image/") &&
           !(head.contentLength && *head.contentLength > kMaxImageBytes);
  };
  httpfetch::Options options;
  options.maxBody = kMaxImageBytes + 1;
  options.acceptHead = acceptable;
  auto fetched = httpfetch::Get(url, options);

  if (!fetched.head) {
    return Fail(fmt::format("failed to download image: {}", fetched.error ? fetched.error->Text() : "no response"));
  }
  const auto& head = *fetched.head;
  if (head.status != 200) return Fail(fmt::format("failed to download image: status code {}", head.status));
  if (!head.contentType.starts_with("image/")) return Fail(fmt::format("invalid content type: {}", head.contentType));
  if (head.contentLength && *head.contentLength > kMaxImageBytes) {
    return Fail(fmt::format("image too large: {} bytes", *head.contentLength));
  }
  if (fetched.error) return Fail(fetched.error->Wrap("failed to read image data: "));
  if (fetched.body.size() > kMaxImageBytes) return Fail(fmt::format("image too large: {} bytes", fetched.body.size()));

  std::string extension = DownloadExtension(url, head.contentType);
  return StoreImage(fetched.body, "external" + extension, kStoredImageMode);
}

Result<std::string> ProcessImageURL(std::string_view imageURL) {
  if (imageURL.empty()) return std::string();
  if (IsBase64Image(imageURL)) {
    auto stored = SaveBase64Image(imageURL);
    if (!stored) return Fail(stored.error().Wrap("failed to save base64 image: "));
    return stored;
  }
  if (IsExternalURL(imageURL)) {
    // A remote picture we cannot fetch stays a remote link.
    auto stored = DownloadAndSaveImage(imageURL);
    if (!stored) return std::string(imageURL);
    return stored;
  }
  return std::string(imageURL);
}

}  // namespace utils
