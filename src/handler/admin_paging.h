#pragma once

#include <cstdint>

namespace handler {

// The window of the administrators' queue from the query's page, page_size and cursor.
struct PendingWindow {
  int64_t offset = 0;
  int64_t limit = 0;
};

// A cursor wins over the page; a page_size of 0 means 10 rows from the start. Nothing else is
// guarded, so odd values reach the database as they are (arithmetic wraps instead of overflowing).
inline PendingWindow PendingPaging(int64_t page, int64_t pageSize, int64_t cursor) {
  PendingWindow window;
  window.offset = cursor != 0 ? cursor
                              : static_cast<int64_t>(static_cast<uint64_t>(pageSize) *
                                                     (static_cast<uint64_t>(page) - uint64_t{1}));
  window.limit = pageSize != 0 ? pageSize : 10;
  return window;
}

}  // namespace handler
