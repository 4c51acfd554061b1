#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace utils {

// mkdir -p: the folders it creates get `mode`. Safe when another writer creates the same folder
// meanwhile; a path part that exists but is not a folder fails.
Status MakeDirectories(const std::string& path, unsigned mode);

// Written under a temporary name beside the target, flushed to disk and renamed over it: the
// target is either absent, the old file or the whole new one, and a failure leaves nothing
// behind. Errors read "<step> <path>: <cause>".
Status WriteFileAtomically(const std::string& path, std::string_view bytes, unsigned mode);

}  // namespace utils
