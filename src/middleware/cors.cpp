#include "middleware/cors.h"

#include <array>
#include <string_view>

namespace middleware {
namespace {

// Front-end development servers on this machine; deliberately not configurable.
constexpr std::array<std::string_view, 4> kAllowedOrigins = {
    "http://localhost:3000",
    "http://127.0.0.1:3000",
    "http://localhost:3001",
    "http://127.0.0.1:3001",
};

}  // namespace

bool CORS(http::Request& req, http::Response& res) {
  auto origin = req.Header("Origin");
  if (!origin.empty()) {
    for (auto allowed : kAllowedOrigins) {
      if (origin == allowed) {
        res.SetHeader("Access-Control-Allow-Origin", std::string(origin));
        break;
      }
    }
  }
  res.SetHeader("Access-Control-Allow-Credentials", "true");
  res.SetHeader("Access-Control-Allow-Headers",
                "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, "
                "Cache-Control, X-Requested-With");
  res.SetHeader("Access-Control-Allow-Methods", "POST, OPTIONS, GET, PUT, DELETE");
  // Exactly the two headers browsers' clients of this API were promised; the request id and
  // Retry-After stay readable to same-origin pages and to every non-browser client.
  res.SetHeader("Access-Control-Expose-Headers", "Content-Length, Content-Type");
  if (req.Method() == "OPTIONS") {
    res.SetStatus(204);
    res.MarkWritten();
    return false;
  }
  return true;
}

}  // namespace middleware
