/*
 * Table-driven checks of two handler helpers. PendingPaging maps page, page size and cursor to an
 * offset and a limit, and ParseResourceID reads an int64 id from text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "handler/admin_paging.h"
#include "handler/resource_id.h"

namespace {

using handler::PendingPaging;

TEST(PendingPaging, CursorPageAndSize) {
  struct Case {
    int64_t page, pageSize, cursor;
    int64_t offset, limit;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The offset is (page - 1) * pageSize unless the cursor is nonzero, and only a page size of
  // exactly 0 becomes a limit of 10. The last row expects the product wrapped modulo 2^64: (2^63 -
  // 1)(2^63 - 2) leaves 2^63 + 2, read as INT64_MIN + 2.
  const Case cases[] = {
      {1, 10, 0, 0, 10},        // the defaults
      {3, 5, 0, 10, 5},
      {3, 5, 7, 7, 5},          // a cursor wins over the page
      {4, 0, 0, 0, 10},         // page_size 0: offset from the parsed 0, limit 10
      {0, 10, 0, -10, 10},      // nothing else is guarded
      {-2, 5, 0, -15, 5},
      {2, -3, 0, -3, -3},
      {1, 10, -4, -4, 10},
      {kMax, kMax, 0, static_cast<int64_t>(static_cast<uint64_t>(kMax) * static_cast<uint64_t>(kMax - 1)), kMax},
  };
  for (const auto& c : cases) {
    auto window = PendingPaging(c.page, c.pageSize, c.cursor);
    EXPECT_EQ(window.offset, c.offset) << c.page << " " << c.pageSize << " " << c.cursor;
    EXPECT_EQ(window.limit, c.limit) << c.page << " " << c.pageSize << " " << c.cursor;
  }
}

TEST(ParseResourceID, WholeDecimalIntegersOnly) {
  struct Case {
    const char* text;
    std::optional<int64_t> id;
  };
  const Case cases[] = {
      {"7", 7},
      {"007", 7},
      {"+7", 7},
      {"-7", -7},
      {"0", 0},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"abc", std::nullopt},
      {"7x", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"1.5", std::nullopt},
      {"+-7", std::nullopt},
      {"0x10", std::nullopt},
  };
  // One optional sign and leading zeros are accepted. Blanks, fractions, hex, a lone sign and
  // values outside int64 give nullopt.
  for (const auto& c : cases) EXPECT_EQ(ParseResourceID(c.text), c.id) << '"' << c.text << '"';
}

}  // namespace
