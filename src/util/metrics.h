#pragma once

#include <atomic>
#include <cstdint>

// Process-wide counts kept by the layers below HTTP and read by GET /metrics. Plain relaxed
// atomics: they are only ever added to, and a scrape needs no snapshot consistent across them.
namespace metrics {

inline std::atomic<uint64_t> databaseErrors{0};
inline std::atomic<uint64_t> poolWaits{0};
inline std::atomic<uint64_t> imageDownloads{0};
inline std::atomic<uint64_t> imageDownloadFailures{0};
inline std::atomic<uint64_t> mailSent{0};
inline std::atomic<uint64_t> mailFailures{0};

inline void Count(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

}  // namespace metrics
