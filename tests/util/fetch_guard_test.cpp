#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/loopback_http.h"
#include "util/http_fetch.h"
#include "util/image.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LoopbackHttp;
using Reply = LoopbackHttp::Reply;

// Every file under a directory, temporary ones included.
size_t FilesUnder(const fs::path& dir) {
  if (!fs::exists(dir)) return 0;
  size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

TEST(FetchDestinations, AddressTable) {
  struct Case {
    const char* ip;
    bool publicOnly;   // allowed with the default settings
    bool withPrivate;  // allowed with IMAGE_FETCH_ALLOW_PRIVATE
  } cases[] = {
      {"93.184.216.34", true, true},
      {"8.8.8.8", true, true},
      {"2606:4700::1111", true, true},
      {"127.0.0.1", false, true},
      {"127.255.255.254", false, true},
      {"10.1.2.3", false, true},
      {"172.16.0.1", false, true},
      {"172.31.255.255", false, true},
      {"172.32.0.1", true, true},
      {"192.168.1.1", false, true},
      {"100.64.0.1", false, true},
      {"100.127.255.255", false, true},
      {"100.128.0.1", true, true},
      {"::1", false, true},
      {"fd00::1", false, true},
      {"fc00::1", false, true},
      {"::ffff:127.0.0.1", false, true},
      {"::ffff:10.0.0.1", false, true},
      {"::ffff:8.8.8.8", false, false},  // mapped addresses are never needed to reach a public host
      {"0.0.0.0", false, false},
      {"0.1.2.3", false, false},
      {"169.254.169.254", false, false},
      {"169.254.0.1", false, false},
      {"192.0.0.8", false, false},
      {"192.0.2.1", false, false},
      {"198.18.0.1", false, false},
      {"198.19.255.255", false, false},
      {"198.51.100.7", false, false},
      {"203.0.113.9", false, false},
      {"192.88.99.1", false, false},
      {"224.0.0.1", false, false},
      {"239.255.255.250", false, false},
      {"240.0.0.1", false, false},
      {"255.255.255.255", false, false},
      {"::", false, false},
      {"::127.0.0.1", false, false},  // IPv4-compatible
      {"64:ff9b::7f00:1", false, false},  // NAT64
      {"64:ff9b:1::a00:1", false, false},
      {"fe80::1", false, false},
      {"fec0::1", false, false},
      {"ff02::1", false, false},
      {"2001:db8::1", false, false},
      {"2001::1", false, false},  // Teredo
      {"2002:7f00:1::1", false, false},  // 6to4
      {"100::1", false, false},
      {"not an address", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(httpfetch::AllowedAddressText(c.ip, 80, {}), c.publicOnly) << c.ip;
    EXPECT_EQ(httpfetch::AllowedAddressText(c.ip, 80, {.allowPrivate = true}), c.withPrivate) << c.ip;
  }

  // The test hook makes loopback on one port public, and nothing else.
  httpfetch::Destinations hook{.testPublicPort = 8123};
  EXPECT_TRUE(httpfetch::AllowedAddressText("127.0.0.1", 8123, hook));
  EXPECT_TRUE(httpfetch::AllowedAddressText("::1", 8123, hook));
  EXPECT_FALSE(httpfetch::AllowedAddressText("127.0.0.1", 8124, hook));
  EXPECT_FALSE(httpfetch::AllowedAddressText("10.0.0.1", 8123, hook));

  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(0x7f000001);
  EXPECT_FALSE(httpfetch::AllowedAddress(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, {}));
  EXPECT_TRUE(httpfetch::AllowedAddress(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, {.allowPrivate = true}));
  EXPECT_FALSE(httpfetch::AllowedAddress(reinterpret_cast<const sockaddr*>(&v4), 4, {.allowPrivate = true}));
}

TEST(FetchDestinations, AcceptableUrls) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"http://example.com/a.png", true},
      {"https://example.com:8443/a.png?x=1", true},
      {"http://user@example.com/a.png", false},
      {"http://user:secret@example.com/a.png", false},
      {"http://example.com@127.0.0.1/a.png", false},
      {"http://:@example.com/a.png", false},
      {"ftp://example.com/a.png", false},
      {"file:///etc/passwd", false},
      {"gopher://example.com/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(httpfetch::AcceptableUrl(c.url), c.ok) << c.url;
}

// Stores land under ./uploads, so every test runs in a scratch working directory, with the
// fetch settings put back afterwards.
class FetchGuardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    public_ = LoopbackHttp::Start().release();
    inside_ = LoopbackHttp::Start().release();
  }
  static void TearDownTestSuite() {
    delete public_;
    delete inside_;
  }
  void SetUp() override {
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "tarnvel-fetch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  static inline LoopbackHttp* public_ = nullptr;  // plays a public server through the test hook
  static inline LoopbackHttp* inside_ = nullptr;  // an internal service
  // The store as the server wires it (under ./uploads of the working directory), reaching the
  // destinations the test allows.
  utils::ImageStore Store() const { return utils::ImageStore("uploads", destinations_); }

  httpfetch::Destinations destinations_;
  fs::path previous_;
  fs::path dir_;
};

// Loopback in every spelling, and names for it, are refused before anything is sent; the
// reference comes back as it was and nothing is stored.
TEST_F(FetchGuardTest, InternalDestinationsAreNeverFetched) {
  inside_->Set("/secret.png", Reply::Image(testing_support::TinyPng()));
  const int port = inside_->Port();
  public_->Set("/hop", Reply::Redirect(302, fmt::format("http://127.0.0.1:{}/secret.png", port)));
  public_->Set("/hop-decimal", Reply::Redirect(302, fmt::format("http://2130706433:{}/secret.png", port)));
  public_->Set("/hop-name", Reply::Redirect(301, fmt::format("http://localhost:{}/secret.png", port)));
  public_->Set("/hop-userinfo",
               Reply::Redirect(302, fmt::format("http://x@127.0.0.1:{}/pic.png", public_->Port())));
  public_->Set("/pic.png", Reply::Image(testing_support::TinyPng()));
  destinations_ = {.testPublicPort = public_->Port()};

  std::vector<std::string> refused;
  for (const char* host : {"127.0.0.1", "2130706433", "0x7f.1", "0x7f000001", "127.1", "0177.0.0.1", "017700000001",
                           "localhost", "LOCALHOST", "images.localhost", "[::1]", "[::ffff:127.0.0.1]",
                           "[::ffff:7f00:1]", "0.0.0.0", "0", "user@127.0.0.1", "example.com@127.0.0.1"}) {
    refused.push_back(fmt::format("http://{}:{}/secret.png", host, port));
  }
  for (const char* path : {"/hop", "/hop-decimal", "/hop-name", "/hop-userinfo"}) refused.push_back(public_->Url(path));

  for (const auto& url : refused) {
    auto processed = Store().ProcessImageURL(url);
    ASSERT_TRUE(processed) << url;
    EXPECT_EQ(*processed, url);
    auto direct = Store().DownloadAndSaveImage(url);
    ASSERT_FALSE(direct) << url;
    EXPECT_TRUE(direct.error().Text().starts_with("failed to download image: ")) << url << ": " << direct.error().Text();
  }
  EXPECT_EQ(inside_->Requests("/secret.png"), 0u);
  EXPECT_EQ(public_->Requests("/pic.png"), 0u) << "a redirect carrying a user name is not followed";
  EXPECT_EQ(public_->Requests("/hop"), 2u) << "the allowed first hop is asked";
  EXPECT_EQ(FilesUnder("uploads"), 0u);

  // The same server reached as the allowed one is fetched, so the refusals above are the check's.
  auto fetched = Store().ProcessImageURL(public_->Url("/pic.png"));
  ASSERT_TRUE(fetched);
  EXPECT_TRUE(fetched->starts_with("/uploads/images/")) << *fetched;
  EXPECT_EQ(FilesUnder("uploads"), 1u);

  // With the setting on, loopback is an allowed destination.
  destinations_ = {.allowPrivate = true};
  auto allowed = Store().ProcessImageURL(fmt::format("http://127.0.0.1:{}/secret.png", port));
  ASSERT_TRUE(allowed);
  EXPECT_TRUE(allowed->starts_with("/uploads/images/")) << *allowed;
  EXPECT_EQ(inside_->Requests("/secret.png"), 1u);
}

// At most kMaxFetchesPerRequest remote images of one request are fetched; the others stay links.
TEST_F(FetchGuardTest, RemoteImagesPerRequestAreCapped) {
  destinations_ = {.allowPrivate = true};
  public_->Set("/many.png", Reply::Image(testing_support::TinyPng()));
  std::vector<std::string> refs;
  for (size_t i = 0; i < utils::kMaxFetchesPerRequest + 2; ++i) refs.push_back(public_->Url("/many.png"));
  refs.push_back("data:image/gif;base64,R0lG");

  auto processed = Store().ProcessImageURLs(refs);
  ASSERT_EQ(processed.size(), refs.size());
  size_t stored = 0;
  for (size_t i = 0; i < refs.size(); ++i) {
    ASSERT_TRUE(processed[i].url) << i;
    bool local = processed[i].url->starts_with("/uploads/images/");
    EXPECT_EQ(local, processed[i].stored) << i;
    stored += local ? 1 : 0;
    if (i >= utils::kMaxFetchesPerRequest && i < refs.size() - 1) {
      EXPECT_EQ(*processed[i].url, refs[i]) << i;
    }
  }
  EXPECT_EQ(stored, utils::kMaxFetchesPerRequest + 1);
  EXPECT_EQ(public_->Requests("/many.png"), utils::kMaxFetchesPerRequest);

  // The files of a submission that is not saved after all can be taken back.
  for (const auto& item : processed) {
    if (item.stored) Store().RemoveStoredImage(*item.url);
  }
  Store().RemoveStoredImage("/etc/hostname");
  EXPECT_EQ(FilesUnder("uploads"), 0u);
}

// A server that accepts connections and never answers holds every download slot; the next
// request does not wait for one.
TEST_F(FetchGuardTest, FullPoolFailsFast) {
  destinations_ = {.allowPrivate = true};
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string silent = fmt::format("http://127.0.0.1:{}/slow.png", ntohs(addr.sin_port));

  std::vector<std::thread> holders;
  std::vector<std::string> outcomes(utils::kMaxFetchingRequests);
  for (int i = 0; i < utils::kMaxFetchingRequests; ++i) {
    holders.emplace_back([&, i] { outcomes[i] = Store().ProcessImageURL(silent).value_or("error"); });
  }
  // Each download takes its slot before it connects, so one accepted connection per holder
  // means every slot is taken.
  std::vector<int> accepted;
  for (int i = 0; i < utils::kMaxFetchingRequests; ++i) accepted.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));

  public_->Set("/while-busy.png", Reply::Image(testing_support::TinyPng()));
  auto busy = Store().DownloadAndSaveImage(public_->Url("/while-busy.png"));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().Text(), "failed to download image: too many downloads in progress");
  EXPECT_EQ(Store().ProcessImageURL(public_->Url("/while-busy.png")).value(), public_->Url("/while-busy.png"));
  EXPECT_EQ(public_->Requests("/while-busy.png"), 0u);

  for (int fd : accepted) ::close(fd);
  ::close(listener);
  for (auto& t : holders) t.join();
  for (const auto& outcome : outcomes) EXPECT_EQ(outcome, silent);

  // Slots come back: the next download goes through.
  auto after = Store().DownloadAndSaveImage(public_->Url("/while-busy.png"));
  EXPECT_TRUE(after) << after.error().Text();
}

// A write that fails half-way leaves neither the file nor its temporary behind; a good one
// leaves exactly the file.
TEST_F(FetchGuardTest, StoredFilesAreWholeOrAbsent) {
  auto good = Store().StoreImage(std::string(64 * 1024, 'g'), "a.png", utils::kStoredImageMode);
  ASSERT_TRUE(good) << good.error().Text();
  EXPECT_EQ(fs::file_size(good->substr(1)), 64u * 1024u);
  EXPECT_EQ(FilesUnder("uploads"), 1u);

  // The file size limit makes the write fail after its first bytes went to disk.
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto cut = Store().StoreImage(std::string(64 * 1024, 'c'), "b.png", utils::kStoredImageMode);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().Text().starts_with("failed to save file: write uploads/images/")) << cut.error().Text();
  EXPECT_EQ(FilesUnder("uploads"), 1u) << "no partial file and no temporary one";
}

}  // namespace
