#pragma once

#include "http/json.h"
#include "util/error.h"

// Answer helpers shared by the likes, collections, views and comments of the three kinds.
namespace engagement {

// {"data": data, "message": "success"}
http::Json Answer(http::Json data);
// The same around a repository's result; its error passes unchanged.
Result<http::Json> AnswerResult(Result<http::Json> data);

}  // namespace engagement
