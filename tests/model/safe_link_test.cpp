/*
 * Checks IsSafeLink, which judges a value by its scheme, for use as a link or as an image source.
 * Text with no scheme passes, and so does http or https. data: passes only as an image, and only
 * when it names an image type. Case, leading blanks and control characters, and tabs or newlines
 * inside the scheme do not hide a scheme. AreSafeLinks needs every value in the list to pass, so
 * an empty list passes.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/safe_link.h"

using model::LinkUse;

TEST(SafeLink, SchemesLinksAndImages) {
  struct Case {
    std::string value;
    bool link;
    bool image;
  };
  const Case cases[] = {
      {"", true, true},
      {"/uploads/images/2024/01/a.png", true, true},
      {"a.png", true, true},
      {"//cdn.example.com/a.png", true, true},
      {"just some text", true, true},
      {"http://example.com/x", true, true},
      {"HTTPS://example.com/x", true, true},
      {"  https://example.com", true, true},
      {"127.0.0.1:8080/x", true, true},    // a scheme starts with a letter
      {"java script:alert(1)", true, true},  // a blank ends the scheme, so this is a relative path
      {"javascript:alert(1)", false, false},
      {"JaVaScRiPt:alert(1)", false, false},
      {" \x01\x1f javascript:alert(1)", false, false},
      {"java\tscr\nipt:alert(1)", false, false},
      {"vbscript:msgbox", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://example.com", false, false},
      {"httpx://example.com", false, false},
      {"data:text/html,<script>alert(1)</script>", false, false},
      {"data:image/png;base64,AAAA", false, true},
      {" DATA:Image/svg+xml,<svg/>", false, true},
      {"data: image/gif;base64,R0lGODlh", false, true},
      {"da\nta:ima\tge/png,x", false, true},
      {"data:imag", false, false},
      {"data:", false, false},
  };
  // Every case is run under both uses, and the two differ only for data: values.
  for (const auto& c : cases) {
    EXPECT_EQ(model::IsSafeLink(c.value, LinkUse::Link), c.link) << c.value;
    EXPECT_EQ(model::IsSafeLink(c.value, LinkUse::Image), c.image) << c.value;
  }
  EXPECT_TRUE(model::AreSafeLinks({}, LinkUse::Image));
  EXPECT_TRUE(model::AreSafeLinks({"/a.png", "data:image/png;base64,AAAA", ""}, LinkUse::Image));
  EXPECT_FALSE(model::AreSafeLinks({"/a.png", "javascript:x"}, LinkUse::Image));
}
