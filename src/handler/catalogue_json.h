#pragma once

#include <string_view>
#include <utility>

#include "http/json.h"
#include "http/response.h"
#include "http/response_helpers.h"
#include "model/catalogue.h"
#include "util/error.h"

// The catalogue's answers as clients read them: one writer per record, each wire key spelled
// here once. Records are taken by value and their texts moved into the answer, so a page is
// copied from its rows once.
namespace handler {

http::Json ToJson(model::ToolListItem item);
// null for an empty page: clients test the page itself before its length.
http::Json ToJson(model::ToolPage page);
http::Json ToJson(model::ToolDetail detail);
http::Json ToJson(model::ProjectListItem item);
http::Json ToJson(model::ProjectPage page);
http::Json ToJson(model::ProjectDetail detail);
http::Json ToJson(model::CoursePage page);
http::Json ToJson(model::CourseSearchPage page);
// {"url_form": links, "upload_form": files}.
http::Json ToJson(model::CourseResources resources);
http::Json ToJson(model::CourseDetail detail);
http::Json ToJson(const model::SubmissionAnswer& answer);
http::Json ToJson(const model::ResourceUploadAnswer& answer);

// {"message": message, key: data}.
http::Json Envelope(std::string_view message, http::Json data, std::string_view key = "data");

// 200 with {"message": "success", key: record}, or the failure.
template <typename T>
void ReplyRecord(http::Response& res, Result<T>&& result, const http::FailureRules& rules = {},
                 std::string_view key = "data") {
  if (!result) return http::Failure(res, result.error(), rules);
  http::Success(res, Envelope("success", ToJson(std::move(*result)), key));
}

}  // namespace handler
