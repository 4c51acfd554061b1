#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/http_fetch.h"

// Stored images: "<uploads>/images/YYYY/MM/<name>" under the uploads folder the wiring names,
// served back by the static route at "/uploads/images/YYYY/MM/<name>".
namespace utils {

// Uploaded files and downloaded images above this size are refused.
inline constexpr size_t kMaxImageBytes = 5 * 1024 * 1024;

// Remote images are fetched on a small pool of its own, so slow or hostile servers can hold at
// most this many requests at a time; a request that finds it full does not wait (its remote
// images stay links, as for any download that fails).
inline constexpr int kMaxFetchingRequests = 4;
// Remote images fetched for one request; later ones stay links.
inline constexpr size_t kMaxFetchesPerRequest = 10;
// One deadline for all the downloads of a request.
inline constexpr std::chrono::seconds kFetchDeadline{30};
inline constexpr std::string_view kFetchBusy = "too many downloads in progress";

// Images written from data URLs and downloads; uploaded files keep the usual default.
inline constexpr unsigned kStoredImageMode = 0644;
inline constexpr unsigned kUploadedFileMode = 0666;

// Where stored images are served: the static route's "/uploads/" and the store's "images".
inline constexpr std::string_view kImageURLPrefix = "/uploads/images/";

// 16 hex digits of MD5("<unix nanoseconds>_<originalName>") plus the name's extension as
// written, or ".jpg" when it has none.
std::string GenerateFileName(std::string_view originalName);

// Begins with "data:image/".
bool IsBase64Image(std::string_view url);
// Begins with "http://" or "https://" (case-sensitive).
bool IsExternalURL(std::string_view url);

struct ProcessedImage {
  Result<std::string> url;  // what ProcessImageURL gives for the reference
  bool stored = false;      // a file was written for it by this call
};

// The images the site keeps: uploaded files, data URLs and downloaded pictures, written under
// one uploads folder.
class ImageStore final {
 public:
  // `uploadsRoot` is the folder the static route serves "/uploads/" from ("uploads");
  // `destinations` says where downloads may connect (only public addresses unless told otherwise).
  explicit ImageStore(std::string uploadsRoot, httpfetch::Destinations destinations = {})
      : root_(std::move(uploadsRoot)), destinations_(destinations) {}

  // This month's directory, "<uploads>/images/YYYY/MM" (local date).
  std::string GetUploadPath() const;
  // Creates this month's directory with its parents.
  Status EnsureUploadDir() const;

  // Writes the bytes under this month's directory with a name made from givenName; the URL. The
  // bytes go to a temporary name in the same directory first and are renamed once complete, so a
  // stored name never shows a partial file. Errors: "failed to create upload directory: %w",
  // "failed to save file: %w".
  Result<std::string> StoreImage(std::string_view bytes, std::string_view givenName, unsigned mode) const;

  // Stores the content of a data URL; the URL it is served at.
  Result<std::string> SaveBase64Image(std::string_view base64Data) const;
  // Fetches a remote image (30 s, at most 10 redirects, http and https only, public addresses
  // only, at most 5 MiB) and stores it; the URL it is served at.
  Result<std::string> DownloadAndSaveImage(std::string_view url) const;
  // The same for several images at once, under one deadline; one result per address.
  std::vector<Result<std::string>> DownloadAndSaveImages(const std::vector<std::string>& urls) const;
  // A data URL is stored (its failure is an error), a remote address is fetched and stored (on any
  // failure the address itself comes back), anything else comes back unchanged; "" stays "".
  Result<std::string> ProcessImageURL(std::string_view imageURL) const;
  // ProcessImageURL for every reference of one request: the remote ones are fetched together, at
  // most kMaxFetchesPerRequest of them.
  std::vector<ProcessedImage> ProcessImageURLs(const std::vector<std::string>& references) const;
  // Removes a file stored here, by its URL (for a submission that was not saved after all).
  void RemoveStoredImage(std::string_view url) const;

 private:
  std::string MonthDirectory(int year, int month) const;
  Result<std::string> SaveDownload(std::string_view url, const httpfetch::Outcome& fetched) const;

  std::string root_;
  httpfetch::Destinations destinations_;
};

// From the last "." to the end, unless a "/" or "\" follows it; "" when there is none.
std::string FileExtension(std::string_view name);
// .jpg .jpeg .png .gif .webp in any letter case.
bool IsAllowedImageExtension(std::string_view extension);
// By substring tests on a data-URL header or a Content-Type: jpeg/jpg, png, gif, webp; else ".jpg".
std::string ExtensionForMediaType(std::string_view mediaType);
// A downloaded image's extension: the address's own when it is an image extension we serve,
// otherwise one that matches the answer's Content-Type. An address ending in ".html" must never
// put an HTML file under our origin.
std::string DownloadExtension(std::string_view url, std::string_view contentType);
// Standard base64 (RFC 4648 alphabet, padding required, nothing else allowed).
Result<std::string> DecodeBase64(std::string_view text);

}  // namespace utils
