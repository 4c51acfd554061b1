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

// 200 with the page's items as SuccessItems writes them, or the failure.
void ReplyToolPage(http::Response& res, const Result<model::ToolPage>& result);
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

// 200 with {"data": the items, "message": "success"}, where no items is null: clients test the
// page itself before its length. Each item is written straight out by write(out, item), for the
// busiest answers, which then need no tree of values.
template <typename Items, typename Write>
void SuccessItems(http::Response& res, const Items& items, Write&& write) {
  http::SuccessWritten(res, [&](http::JsonOut& out) {
    out.BeginObject();
    out.Key("data");
    if (items.empty()) {
      out.Null();
    } else {
      out.BeginArray();
      for (const auto& item : items) write(out, item);
      out.EndArray();
    }
    out.StringField("message", "success");
    out.EndObject();
  });
}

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
