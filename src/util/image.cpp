/*
 * Turns image references into files under root_/images/<year>/<month> and into the URLs that name
 * them. ProcessImageURLs decodes data: URLs on the spot and gathers http(s) ones into one
 * DownloadAndSaveImages batch. That batch takes a slot from a process-wide pool, fetches every URL
 * at once through httpfetch::GetAll, releases the slot, then passes each outcome through
 * SaveDownload. Both paths end in StoreImage, which writes the file atomically and returns
 * kImageURLPrefix plus year, month and file name; RemoveStoredImage maps such a URL back to its
 * file.
 */
#include "util/image.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <semaphore>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "util/files.h"
#include "util/http_fetch.h"
#include "util/log.h"
#include "util/metrics.h"

namespace utils {
namespace {

struct Month {
  int year = 0;
  int month = 0;
};

// Local time, not UTC, so the month folder follows the server's time zone.
Month CurrentMonth() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1};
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

// The fetch pool: requests that are downloading right now.
std::counting_semaphore<kMaxFetchingRequests> fetchSlots(kMaxFetchingRequests);

// Takes a pool slot without waiting and gives it back on destruction only if it got one, so a full
// pool fails fast instead of blocking.
struct FetchSlot {
  bool held = fetchSlots.try_acquire();
  ~FetchSlot() {
    if (held) fetchSlots.release();
  }
};

}  // namespace

// The suffix from the last dot, dot included, unless a path separator follows it: "a.b/c" gives
// "", "p.PNG" gives ".PNG", and "x.jpg?s=1" gives ".jpg?s=1".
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
  // The seed joins the wall-clock nanoseconds and the given name; the first eight MD5 bytes become
  // sixteen hex digits, so "base64.png" yields "<16 hex>.png", and a name without an extension
  // gets ".jpg".
  EVP_Digest(seed.data(), seed.size(), digest, &length, EVP_md5(), nullptr);
  std::string name;
  for (unsigned i = 0; i < 8 && i < length; ++i) name += fmt::format("{:02x}", digest[i]);
  std::string ext = FileExtension(originalName);
  return name + (ext.empty() ? ".jpg" : ext);
}

std::string ImageStore::MonthDirectory(int year, int month) const {
  return fmt::format("{}/images/{:04d}/{:02d}", root_, year, month);
}

std::string ImageStore::GetUploadPath() const {
  Month month = CurrentMonth();
  return MonthDirectory(month.year, month.month);
}

Status ImageStore::EnsureUploadDir() const { return MakeDirectories(GetUploadPath(), 0755); }

bool IsBase64Image(std::string_view url) { return url.starts_with("data:image/"); }

bool IsExternalURL(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

bool IsAllowedImageExtension(std::string_view extension) {
  auto ext = ToLower(extension);
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".gif" || ext == ".webp";
}

std::string ExtensionForMediaType(std::string_view mediaType) {
  // Substring tests in this order; an unknown type such as "image/svg+xml" still gets ".jpg", and
  // a data-URL head like "data:image/png;base64" gives ".png".
  if (mediaType.find("jpeg") != std::string_view::npos || mediaType.find("jpg") != std::string_view::npos) {
    return ".jpg";
  }
  if (mediaType.find("png") != std::string_view::npos) return ".png";
  if (mediaType.find("gif") != std::string_view::npos) return ".gif";
  if (mediaType.find("webp") != std::string_view::npos) return ".webp";
  return ".jpg";
}

std::string DownloadExtension(std::string_view url, std::string_view contentType) {
  // The URL's own extension wins only when it is an allowed one; "x.jpg?s=1" fails that test and
  // falls back to the Content-Type.
  std::string ext = FileExtension(url);
  if (IsAllowedImageExtension(ext)) return ext;
  return ExtensionForMediaType(contentType);
}

Result<std::string> DecodeBase64(std::string_view text) {
  // An incomplete last group is reported at its start, so ten characters fail at byte 8; empty
  // text decodes to empty output.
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
        // Each "=" still shifts in six zero bits, so the 24-bit group keeps its bytes in place for
        // the extraction below.
        group <<= 6;
        continue;
      }
      if (padding > 0) return std::unexpected(CorruptBase64(i + j));
      int8_t v = kBase64Table[static_cast<unsigned char>(c)];
      if (v < 0) return std::unexpected(CorruptBase64(i + j));
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<char>((group >> 16) & 0xff));
    // One "=" drops the last byte and two drop the last two: "abc=" yields two bytes, "ab==" one.
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xff));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

Result<std::string> ImageStore::StoreImage(std::string_view bytes, std::string_view givenName, unsigned mode) const {
  // One reading of the clock for both the directory and the URL, so they agree at a month's end.
  Month month = CurrentMonth();
  std::string dir = MonthDirectory(month.year, month.month);
  if (auto made = MakeDirectories(dir, 0755); !made) {
    return Fail(made.error().Wrap("failed to create upload directory: "));
  }
  std::string name = GenerateFileName(givenName);
  std::string path = dir + "/" + name;
  if (auto written = WriteFileAtomically(path, bytes, mode); !written) {
    return Fail(written.error().Wrap("failed to save file: "));
  }
  // The URL mirrors the path below root_/images, which RemoveStoredImage relies on to find the
  // file again.
  return fmt::format("{}{:04d}/{:02d}/{}", kImageURLPrefix, month.year, month.month, name);
}

// Checks a fetched answer and stores its body.
Result<std::string> ImageStore::SaveDownload(std::string_view url, const httpfetch::Outcome& fetched) const {
  // These checks repeat those of acceptHead in DownloadAndSaveImages: a head it refused comes back
  // with no error, since the stop was ours, and only these checks turn it into a failure.
  if (!fetched.head) {
    return Fail(fmt::format("failed to download image: {}", fetched.error ? fetched.error->Text() : "no response"));
  }
  const auto& head = *fetched.head;
  if (head.status != 200) return Fail(fmt::format("failed to download image: status code {}", head.status));
  if (!head.contentType.starts_with("image/")) return Fail(fmt::format("invalid content type: {}", head.contentType));
  if (head.contentLength && *head.contentLength > kMaxImageBytes) {
    return Fail(fmt::format("image too large: {} bytes", *head.contentLength));
  }
  // A transport error after an accepted head, such as a time-out during the body, fails here.
  if (fetched.error) return Fail(fetched.error->Wrap("failed to read image data: "));
  // maxBody is one byte over the limit, so a body cut at the limit measures kMaxImageBytes+1 and
  // lands here.
  if (fetched.body.size() > kMaxImageBytes) return Fail(fmt::format("image too large: {} bytes", fetched.body.size()));

  std::string extension = DownloadExtension(url, head.contentType);
  return StoreImage(fetched.body, "external" + extension, kStoredImageMode);
}

Result<std::string> ImageStore::SaveBase64Image(std::string_view base64Data) const {
  auto comma = base64Data.find(',');
  // Exactly one comma: the text before it picks the extension, the text after it is decoded.
  if (comma == std::string_view::npos || base64Data.find(',', comma + 1) != std::string_view::npos) {
    return Fail("invalid base64 format");
  }
  std::string extension = ExtensionForMediaType(base64Data.substr(0, comma));
  auto bytes = DecodeBase64(base64Data.substr(comma + 1));
  if (!bytes) return Fail(bytes.error().Wrap("failed to decode base64: "));
  return StoreImage(*bytes, "base64" + extension, kStoredImageMode);
}

std::vector<Result<std::string>> ImageStore::DownloadAndSaveImages(const std::vector<std::string>& urls) const {
  std::vector<Result<std::string>> results;
  if (urls.empty()) return results;
  std::vector<httpfetch::Outcome> fetched;
  {
    FetchSlot slot;
    // With the pool full, each URL fails with kFetchBusy and still counts as one download and one
    // failure.
    if (!slot.held) {
      logx::Line("Image downloads busy: {} remote image(s) left as links", urls.size());
      for (size_t i = 0; i < urls.size(); ++i) {
        results.push_back(Fail(fmt::format("failed to download image: {}", kFetchBusy)));
        metrics::Count(metrics::imageDownloads);
        metrics::Count(metrics::imageDownloadFailures);
      }
      return results;
    }
    httpfetch::Options options;
    options.timeout = kFetchDeadline;
    options.maxBody = kMaxImageBytes + 1;
    options.destinations = destinations_;
    // Stops a transfer as soon as its head shows a non-200 status, a non-image type or a declared
    // length over the limit, before any body is read.
    options.acceptHead = [](const httpfetch::Head& head) {
      return head.status == 200 && head.contentType.starts_with("image/") &&
             !(head.contentLength && *head.contentLength > kMaxImageBytes);
    };
    fetched = httpfetch::GetAll(urls, options);
  }
  results.reserve(urls.size());
  for (size_t i = 0; i < urls.size(); ++i) {
    results.push_back(SaveDownload(urls[i], fetched[i]));
    metrics::Count(metrics::imageDownloads);
    if (!results.back()) metrics::Count(metrics::imageDownloadFailures);
  }
  return results;
}

Result<std::string> ImageStore::DownloadAndSaveImage(std::string_view url) const {
  // DownloadAndSaveImages returns one result per URL in both of its paths, so front() exists for a
  // single URL.
  return std::move(DownloadAndSaveImages({std::string(url)}).front());
}

Result<std::string> ImageStore::ProcessImageURL(std::string_view imageURL) const {
  // Yields the reference unchanged for empty, relative or unfetched input, the stored URL on
  // success, and an error only for a bad data: URL.
  return std::move(ProcessImageURLs({std::string(imageURL)}).front().url);
}

std::vector<ProcessedImage> ImageStore::ProcessImageURLs(const std::vector<std::string>& references) const {
  std::vector<ProcessedImage> out;
  out.reserve(references.size());
  std::vector<size_t> remote;
  for (const auto& reference : references) {
    auto& item = out.emplace_back(ProcessedImage{.url = reference});
    if (reference.empty()) continue;
    if (IsBase64Image(reference)) {
      auto stored = SaveBase64Image(reference);
      item.stored = stored.has_value();
      if (stored) {
        item.url = std::move(stored);
      } else {
        item.url = Fail(stored.error().Wrap("failed to save base64 image: "));
      }
    } else if (IsExternalURL(reference) && remote.size() < kMaxFetchesPerRequest) {
      remote.push_back(out.size() - 1);
    }
  }
  std::vector<std::string> urls;
  urls.reserve(remote.size());
  for (size_t i : remote) urls.push_back(references[i]);
  auto downloaded = DownloadAndSaveImages(urls);
  for (size_t k = 0; k < remote.size(); ++k) {
    // A remote picture we cannot fetch stays a remote link.
    if (!downloaded[k]) continue;
    out[remote[k]].url = std::move(downloaded[k]);
    out[remote[k]].stored = true;
  }
  return out;
}

void ImageStore::RemoveStoredImage(std::string_view url) const {
  // Only names this store made: "/uploads/images/..." without a way up.
  if (!url.starts_with(kImageURLPrefix) || url.find("..") != std::string_view::npos) return;
  // Strips the prefix and puts the rest under root_/images, the inverse of the URL StoreImage
  // builds; unlink's result is ignored, so a missing file is no error.
  const std::string path = root_ + "/images/" + std::string(url.substr(kImageURLPrefix.size()));
  ::unlink(path.c_str());
}

}  // namespace utils
