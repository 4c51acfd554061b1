#include "util/image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "support/loopback_http.h"

namespace {

// The store as the server wires it: under ./uploads of the working directory.
const utils::ImageStore& Store() {
  static const utils::ImageStore store("uploads");
  return store;
}

namespace fs = std::filesystem;
using testing_support::LoopbackHttp;
using Reply = LoopbackHttp::Reply;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Stores land under ./uploads, so every test that stores runs in a scratch working directory.
class ImageStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "tarnvel-image-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  // The file behind a returned URL ("/uploads/..." is "./uploads/...").
  static fs::path FileOf(const std::string& url) { return fs::path(url.substr(1)); }

  fs::path previous_;
  fs::path dir_;
};

TEST(ImageNames, FileExtension) {
  struct Case {
    const char* name;
    const char* ext;
  } cases[] = {
      {"photo.PNG", ".PNG"}, {"archive.tar.gz", ".gz"}, {"image", ""},      {"", ""},
      {"dir.d/file", ""},    {"dir.d\\file", ""},       {"a\\b.c", ".c"},   {"x.", "."},
      {".hidden", ".hidden"}, {"https://example.com", ".com"}, {"http://h/a.png?x=1", ".png?x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(utils::FileExtension(c.name), c.ext) << c.name;
}

TEST(ImageNames, GenerateFileNameKeepsTheExtensionAsWritten) {
  struct Case {
    const char* given;
    const char* pattern;
  } cases[] = {
      {"Photo.PNG", "^[0-9a-f]{16}\\.PNG$"},
      {"base64.webp", "^[0-9a-f]{16}\\.webp$"},
      {"image", "^[0-9a-f]{16}\\.jpg$"},
      {"dir.d/file", "^[0-9a-f]{16}\\.jpg$"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(std::regex_match(utils::GenerateFileName(c.given), std::regex(c.pattern))) << c.given;
  }
}

TEST(ImageNames, UploadPathIsTheCurrentMonth) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(Store().GetUploadPath(), fmt::format("uploads/images/{:04d}/{:02d}", local.tm_year + 1900, local.tm_mon + 1));
}

TEST(ImageNames, ReferenceKinds) {
  struct Case {
    const char* text;
    bool base64;
    bool external;
  } cases[] = {
      {"data:image/png;base64,AAAA", true, false}, {"data:text/html;base64,AAAA", false, false},
      {"DATA:image/png;base64,AAAA", false, false}, {"http://example.com/a.png", false, true},
      {"https://example.com/a.png", false, true},   {"HTTP://example.com/a.png", false, false},
      {"ftp://example.com/a.png", false, false},    {"//example.com/a.png", false, false},
      {"/uploads/images/2024/01/abc.png", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::IsBase64Image(c.text), c.base64) << c.text;
    EXPECT_EQ(utils::IsExternalURL(c.text), c.external) << c.text;
  }
}

TEST(ImageNames, ExtensionForMediaType) {
  struct Case {
    const char* header;
    const char* ext;
  } cases[] = {
      {"data:image/jpeg;base64", ".jpg"}, {"data:image/jpg;base64", ".jpg"}, {"data:image/png;base64", ".png"},
      {"data:image/gif;base64", ".gif"},  {"data:image/webp;base64", ".webp"}, {"data:image/bmp;base64", ".jpg"},
      {"image/svg+xml", ".jpg"},          {"image/png; name=x.jpg", ".jpg"},  {"", ".jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(utils::ExtensionForMediaType(c.header), c.ext) << c.header;
}

// A downloaded file never takes an extension from the address that we would not serve as an image.
TEST(ImageNames, DownloadExtension) {
  struct Case {
    const char* url;
    const char* contentType;
    const char* ext;
  } cases[] = {
      {"http://h/a.png", "image/png", ".png"},
      {"http://h/a.JPEG", "image/jpeg", ".JPEG"},
      {"http://h/a.Webp", "image/gif", ".Webp"},
      {"http://h/evil.html", "image/png", ".png"},
      {"http://h/evil.svg", "image/svg+xml", ".jpg"},
      {"http://h/shell.php", "image/gif", ".gif"},
      {"http://h/picture", "image/webp", ".webp"},
      {"http://h/a.png?size=2", "image/png", ".png"},
      {"https://example.com", "image/jpeg", ".jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(utils::DownloadExtension(c.url, c.contentType), c.ext) << c.url;
}

TEST(ImageNames, AllowedImageExtensions) {
  for (const char* ok : {".jpg", ".JPG", ".jpeg", ".png", ".PNG", ".gif", ".webp", ".WebP"}) {
    EXPECT_TRUE(utils::IsAllowedImageExtension(ok)) << ok;
  }
  for (const char* no : {"", ".", ".bmp", ".svg", ".html", ".png ", "png", ".jpg.php"}) {
    EXPECT_FALSE(utils::IsAllowedImageExtension(no)) << no;
  }
}

TEST(Base64, DecodesOnlyStrictPaddedStandardText) {
  struct Case {
    const char* in;
    bool ok;
    std::string out;
  } cases[] = {
      {"", true, ""},
      {"TWFu", true, "Man"},
      {"TWE=", true, "Ma"},
      {"TQ==", true, "M"},
      {"+/8=", true, std::string("\xfb\xff")},
      {"TWFuTWFu", true, "ManMan"},
      {"TWE", false, ""},       // padding missing
      {"TQ=", false, ""},
      {"T===", false, ""},      // too much padding
      {"TQ==TQ==", false, ""},  // padding before the end
      {"TW=u", false, ""},
      {"TQ=A", false, ""},
      {"TWF u", false, ""},     // blanks are not skipped
      {"TWFu\n", false, ""},
      {"-_8=", false, ""},      // the URL alphabet is not this one
      {"TWF*", false, ""},
  };
  for (const auto& c : cases) {
    auto decoded = utils::DecodeBase64(c.in);
    ASSERT_EQ(decoded.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(*decoded, c.out) << c.in;
    }
  }
  EXPECT_EQ(utils::DecodeBase64("TWF*").error().Text(), "illegal base64 data at input byte 3");
}

TEST_F(ImageStoreTest, SaveBase64ImageStoresTheBytes) {
  std::string png = testing_support::TinyPng();
  // "iVBOR..." is the base64 of the picture.
  std::string payload;
  {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < png.size(); i += 3) {
      uint32_t n = static_cast<unsigned char>(png[i]) << 16;
      if (i + 1 < png.size()) n |= static_cast<unsigned char>(png[i + 1]) << 8;
      if (i + 2 < png.size()) n |= static_cast<unsigned char>(png[i + 2]);
      payload += alphabet[(n >> 18) & 63];
      payload += alphabet[(n >> 12) & 63];
      payload += i + 1 < png.size() ? alphabet[(n >> 6) & 63] : '=';
      payload += i + 2 < png.size() ? alphabet[n & 63] : '=';
    }
  }
  ::umask(022);
  auto url = Store().SaveBase64Image("data:image/png;base64," + payload);
  ASSERT_TRUE(url) << url.error().Text();
  EXPECT_TRUE(std::regex_match(*url, std::regex("^/uploads/images/[0-9]{4}/[0-9]{2}/[0-9a-f]{16}\\.png$"))) << *url;
  EXPECT_EQ(url->substr(1, url->rfind('/') - 1), Store().GetUploadPath());
  EXPECT_EQ(ReadFile(FileOf(*url)), png);
  struct stat st{};
  ASSERT_EQ(::stat(FileOf(*url).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(Store().GetUploadPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // An unknown picture type is stored as .jpg.
  auto bmp = Store().SaveBase64Image("data:image/bmp;base64,Qk0=");
  ASSERT_TRUE(bmp) << bmp.error().Text();
  EXPECT_TRUE(bmp->ends_with(".jpg"));
  EXPECT_EQ(ReadFile(FileOf(*bmp)), "BM");
}

// The folder is the wiring's choice; the URL is always where the static route serves it, and a
// stored file can be removed again by that URL.
TEST_F(ImageStoreTest, WritesUnderItsOwnFolderAndServesUnderUploads) {
  const utils::ImageStore elsewhere("media/site");
  auto url = elsewhere.StoreImage("bytes", "a.png", utils::kStoredImageMode);
  ASSERT_TRUE(url) << url.error().Text();
  ASSERT_TRUE(url->starts_with(utils::kImageURLPrefix)) << *url;
  const fs::path file = fs::path("media/site/images") / url->substr(utils::kImageURLPrefix.size());
  EXPECT_EQ(ReadFile(file), "bytes");
  EXPECT_EQ(elsewhere.GetUploadPath(), "media/site/images/" + url->substr(utils::kImageURLPrefix.size(), 7));
  EXPECT_FALSE(fs::exists("uploads"));

  elsewhere.RemoveStoredImage("/uploads/images/../../" + file.filename().string());
  EXPECT_TRUE(fs::exists(file)) << "a way up is never followed";
  elsewhere.RemoveStoredImage(*url);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ImageStoreTest, SaveBase64ImageFailures) {
  struct Case {
    const char* in;
    const char* error;
  } cases[] = {
      {"data:image/png;base64", "invalid base64 format"},
      {"data:image/png;base64,AAAA,AAAA", "invalid base64 format"},
      {"data:image/png;base64,AAA", "failed to decode base64: illegal base64 data at input byte 0"},
      {"data:image/png;base64,AA A", "failed to decode base64: illegal base64 data at input byte 2"},
  };
  for (const auto& c : cases) {
    auto url = Store().SaveBase64Image(c.in);
    ASSERT_FALSE(url) << c.in;
    EXPECT_EQ(url.error().Text(), c.error) << c.in;
  }
  EXPECT_FALSE(fs::exists("uploads")) << "nothing is written when decoding fails";

  // A file where the directory should be.
  std::ofstream("uploads") << "x";
  auto blocked = Store().SaveBase64Image("data:image/png;base64,AAAA");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().Text().starts_with("failed to create upload directory: mkdir uploads: "))
      << blocked.error().Text();
}

TEST_F(ImageStoreTest, ProcessImageURLDispatches) {
  EXPECT_EQ(Store().ProcessImageURL("").value(), "");
  EXPECT_EQ(Store().ProcessImageURL("/uploads/images/2024/01/abc.png").value(), "/uploads/images/2024/01/abc.png");
  EXPECT_EQ(Store().ProcessImageURL("javascript:alert(1)").value(), "javascript:alert(1)");
  // A remote address that cannot be fetched stays a link.
  EXPECT_EQ(Store().ProcessImageURL("http://127.0.0.1:1/a.png").value(), "http://127.0.0.1:1/a.png");

  auto stored = Store().ProcessImageURL("data:image/gif;base64,R0lG");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->starts_with("/uploads/images/") && stored->ends_with(".gif")) << *stored;

  auto broken = Store().ProcessImageURL("data:image/png;base64,@@@@");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Text(),
            "failed to save base64 image: failed to decode base64: illegal base64 data at input byte 0");
}

// The test server is on loopback, which downloads reach only with private destinations allowed.
class DownloadTest : public ImageStoreTest {
 protected:
  static void SetUpTestSuite() { server_ = LoopbackHttp::Start().release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Hides the default store inside these tests.
  static const utils::ImageStore& Store() {
    static const utils::ImageStore store("uploads", {.allowPrivate = true});
    return store;
  }
  static inline LoopbackHttp* server_ = nullptr;
};

TEST_F(DownloadTest, StoresAnImageAndFollowsRedirects) {
  std::string png = testing_support::TinyPng();
  server_->Set("/pic.png", Reply::Image(png));
  server_->Set("/hop", Reply::Redirect(302, "/pic.png"));
  server_->Set("/exact", Reply::Image(std::string(utils::kMaxImageBytes, 'x'), "image/webp").Undeclared());

  struct Case {
    const char* path;
    const char* ext;
    std::string bytes;
  } cases[] = {
      {"/pic.png", ".png", png},
      {"/hop", ".png", png},  // no extension in the address: the type decides
      {"/exact", ".webp", std::string(utils::kMaxImageBytes, 'x')},
  };
  for (const auto& c : cases) {
    auto url = Store().DownloadAndSaveImage(server_->Url(c.path));
    ASSERT_TRUE(url) << c.path << ": " << url.error().Text();
    EXPECT_TRUE(std::regex_match(*url, std::regex("^/uploads/images/[0-9]{4}/[0-9]{2}/[0-9a-f]{16}\\" +
                                                  std::string(c.ext) + "$")))
        << *url;
    EXPECT_TRUE(ReadFile(FileOf(*url)) == c.bytes) << c.path;
    struct stat st{};
    ASSERT_EQ(::stat(FileOf(*url).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~0022u);
  }
}

// An address ending in .html whose server claims an image is stored as an image file.
TEST_F(DownloadTest, ExtensionComesFromTheTypeUnlessTheAddressNamesAnImage) {
  server_->Set("/evil.html", Reply::Image("<script>alert(1)</script>", "image/png"));
  server_->Set("/shell.php", Reply::Image("GIF89a", "image/gif"));
  server_->Set("/photo.JPEG", Reply::Image("jpeg", "image/png"));
  struct Case {
    const char* path;
    const char* ext;
  } cases[] = {{"/evil.html", ".png"}, {"/shell.php", ".gif"}, {"/photo.JPEG", ".JPEG"}};
  for (const auto& c : cases) {
    auto url = Store().DownloadAndSaveImage(server_->Url(c.path));
    ASSERT_TRUE(url) << url.error().Text();
    EXPECT_TRUE(url->ends_with(c.ext)) << *url;
  }
}

TEST_F(DownloadTest, RefusesWhatIsNotAnAcceptableImage) {
  const std::string big(utils::kMaxImageBytes + 1, 'x');
  server_->Set("/page.html", Reply::Image("<html></html>", "text/html; charset=utf-8"));
  server_->Set("/untyped", Reply::Status(200).Body("abc"));
  server_->Set("/gone.png", Reply::Status(404).Header("Content-Type", "image/png"));
  server_->Set("/moved", Reply::Status(500).Header("Content-Type", "image/png").Body("x"));
  server_->Set("/declared", Reply::Image(big));
  server_->Set("/claims", Reply::Image("").Declare(6000000));
  server_->Set("/short", Reply::Image("abc").Declare(1000));
  server_->Set("/to-ftp", Reply::Redirect(302, "ftp://127.0.0.1/a.png"));
  server_->Set("/to-file", Reply::Redirect(301, "file:///etc/hostname"));
  server_->Set("/loop", Reply::Redirect(302, "/loop"));

  struct Case {
    std::string path;
    std::string error;  // exact, or a prefix when it ends in ": "
  } cases[] = {
      {"/page.html", "invalid content type: text/html; charset=utf-8"},
      {"/untyped", "invalid content type: "},
      {"/gone.png", "failed to download image: status code 404"},
      {"/moved", "failed to download image: status code 500"},
      {"/nowhere", "failed to download image: status code 404"},
      {"/declared", "image too large: 5242881 bytes"},
      {"/claims", "image too large: 6000000 bytes"},
      {"/short", "failed to read image data: "},
      {"/to-ftp", "failed to download image: "},
      {"/to-file", "failed to download image: "},
      {"/loop", "failed to download image: "},
  };
  for (const auto& c : cases) {
    auto url = Store().DownloadAndSaveImage(server_->Url(c.path));
    ASSERT_FALSE(url) << c.path;
    if (c.error.ends_with(": ") && c.error != "invalid content type: ") {
      EXPECT_TRUE(url.error().Text().starts_with(c.error) && url.error().Text().size() > c.error.size())
          << c.path << ": " << url.error().Text();
    } else {
      EXPECT_EQ(url.error().Text(), c.error) << c.path;
    }
    // A refused download is never kept as a link-less file.
    EXPECT_EQ(Store().ProcessImageURL(server_->Url(c.path)).value(), server_->Url(c.path));
  }
  EXPECT_EQ(server_->Requests("/loop"), 2u * 11u) << "ten redirects followed, per attempt";
  EXPECT_FALSE(fs::exists("uploads/images")) << "nothing is written for a refused download";

  auto refused = Store().DownloadAndSaveImage("http://127.0.0.1:1/a.png");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Text().starts_with("failed to download image: ")) << refused.error().Text();
}

// A body without a declared length is read only to one byte past the limit; the rest is never
// fetched.
TEST_F(DownloadTest, UndeclaredOversizeStopsReadingPastTheLimit) {
  const size_t total = 64 * 1024 * 1024;
  server_->Set("/stream", Reply::Image(std::string(total, 'y'), "image/jpeg").Undeclared());
  auto url = Store().DownloadAndSaveImage(server_->Url("/stream"));
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().Text(), "image too large: 5242881 bytes");
  EXPECT_LT(server_->BodyBytesSent("/stream"), total);
  EXPECT_FALSE(fs::exists("uploads/images"));
}

}  // namespace
