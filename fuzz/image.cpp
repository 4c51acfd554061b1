// Image data URLs and the guesses made about an image's type: the base64 decoder, the split of a
// data URL as the stored-image path makes it, the extension rules and the byte sniffing.
#include <openssl/evp.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "http/static_files.h"
#include "model/safe_link.h"
#include "util/image.h"

namespace {

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool IsImageExtension(std::string_view ext) {
  return ext == ".jpg" || ext == ".png" || ext == ".gif" || ext == ".webp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::Text(data, size);

  auto decoded = utils::DecodeBase64(text);
  if (decoded) {
    FUZZ_CHECK(text.size() % 4 == 0);
    FUZZ_CHECK(decoded->size() <= text.size() / 4 * 3 && decoded->size() + 2 >= text.size() / 4 * 3);
    // The canonical spelling of the same bytes decodes to them again.
    auto again = utils::DecodeBase64(Base64(*decoded));
    FUZZ_CHECK(again && *again == *decoded);
  } else {
    FUZZ_CHECK(decoded.error().Text().starts_with("illegal base64 data at input byte "));
  }
  // Whatever the client sends, the bytes we would store always decode from the canonical form.
  auto canonical = utils::DecodeBase64(Base64(text));
  FUZZ_CHECK(canonical && *canonical == text);

  // A data URL is split at its only comma: the media type before, the base64 after.
  if (utils::IsBase64Image(text)) {
    size_t comma = text.find(',');
    if (comma != std::string_view::npos && text.find(',', comma + 1) == std::string_view::npos) {
      FUZZ_CHECK(IsImageExtension(utils::ExtensionForMediaType(text.substr(0, comma))));
      (void)utils::DecodeBase64(text.substr(comma + 1));
    }
  }
  FUZZ_CHECK(IsImageExtension(utils::ExtensionForMediaType(text)));

  std::string ext = utils::FileExtension(text);
  FUZZ_CHECK(ext.empty() || (ext.front() == '.' && ext.find_first_of("/\\") == std::string::npos));
  // Only an image extension keeps its own name on a download; anything else gets a safe one.
  std::string_view rest = text;
  std::string_view url = fuzz::TakeLine(rest);
  std::string download = utils::DownloadExtension(url, rest);
  FUZZ_CHECK(utils::IsAllowedImageExtension(download));
  std::string generated = utils::GenerateFileName(url);
  FUZZ_CHECK(generated.size() >= 17 && generated.find('/') == std::string::npos);

  std::string_view sniffed = http::SniffContentType(text);
  FUZZ_CHECK(!sniffed.empty());
  if (sniffed.starts_with("text/html")) FUZZ_CHECK(text.find('<') != std::string_view::npos);
  (void)http::TypeByExtension(text);

  // Stored links: a scheme other than http(s) never gets through, however it is spelt; an image
  // data URL only where an image is expected.
  bool link = model::IsSafeLink(text, model::LinkUse::Link);
  bool image = model::IsSafeLink(text, model::LinkUse::Image);
  FUZZ_CHECK(!link || image);
  std::string squeezed;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') squeezed.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  size_t start = 0;
  while (start < squeezed.size() && static_cast<unsigned char>(squeezed[start]) <= 0x20) ++start;
  std::string_view address = std::string_view(squeezed).substr(start);
  if (address.starts_with("javascript:") || address.starts_with("vbscript:") || address.starts_with("file:")) {
    FUZZ_CHECK(!image);
  }
  if (address.starts_with("data:")) FUZZ_CHECK(!link);
  return 0;
}
