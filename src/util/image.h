#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/error.h"

// Stored images: "uploads/images/YYYY/MM/<name>" under the working directory, served back by the
// static route at "/uploads/images/YYYY/MM/<name>".
namespace utils {

// Uploaded files and downloaded images above this size are refused.
inline constexpr size_t kMaxImageBytes = 5 * 1024 * 1024;

// Images written from data URLs and downloads; uploaded files keep the usual default.
inline constexpr unsigned kStoredImageMode = 0644;
inline constexpr unsigned kUploadedFileMode = 0666;

// 16 hex digits of MD5("<unix nanoseconds>_<originalName>") plus the name's extension as
// written, or ".jpg" when it has none.
std::string GenerateFileName(std::string_view originalName);
// This month's directory, "uploads/images/YYYY/MM" (local date).
std::string GetUploadPath();
// Creates this month's directory with its parents.
Status EnsureUploadDir();

// Begins with "data:image/".
bool IsBase64Image(std::string_view url);
// Begins with "http://" or "https://" (case-sensitive).
bool IsExternalURL(std::string_view url);

// Stores the content of a data URL; the URL it is served at.
Result<std::string> SaveBase64Image(std::string_view base64Data);
// Fetches a remote image (30 s, at most 10 redirects, http and https only, at most 5 MiB) and
// stores it; the URL it is served at.
Result<std::string> DownloadAndSaveImage(std::string_view url);
// A data URL is stored (its failure is an error), a remote address is fetched and stored (on any
// failure the address itself comes back), anything else comes back unchanged; "" stays "".
Result<std::string> ProcessImageURL(std::string_view imageURL);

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

// Writes the bytes under this month's directory with a name made from givenName; the URL.
// Errors: "failed to create upload directory: %w", "failed to save file: %w".
Result<std::string> StoreImage(std::string_view bytes, std::string_view givenName, unsigned mode);

}  // namespace utils
