/*
 * Defines the generic engagement routes for one kind of object, driven by the Kind record the
 * service supplies. Each route reads the object id from the path parameter the kind names and
 * calls the EngagementService. On success it passes the typed answer to the Answer template, which
 * picks a ToJson overload by the answer's type and shapes it by the kind's flags. Every failure
 * goes out as 500 with the error's text. Comment lists are streamed through JsonOut instead of
 * built as a Json tree, and comment bodies come from BindContent, which writes its own 400.
 */
#include "handler/engagement.h"

#include <string>

#include "handler/catalogue_json.h"
#include "http/binder.h"
#include "http/json.h"
#include "http/query.h"
#include "http/response_helpers.h"
#include "repository/browse_common.h"

namespace handler {
namespace {

using repository::engagement::AddShape;
using repository::engagement::DeleteAnswer;
using repository::engagement::Kind;
using repository::engagement::ReplyDeleteAnswer;

// content is the only field and is required, so a body without it does not bind.
const http::RecordSpec kCommentRequest = {
    .name = "CommentRequest",
    .fields = {{.field = "Content", .key = "content", .type = http::FieldType::Text, .required = true}},
};

constexpr std::string_view kCommentDeleted = "Comment deleted successfully";

// --- The answers' keys ---

http::Json ToJson(const Kind& kind, const service::LikeAnswer& a) {
  http::Json data = http::Json::object();
  data["isliked"] = a.liked;
  // The count's key comes from the kind, so the same answer serializes under different keys for
  // different kinds.
  data[std::string(kind.likeCountKey)] = a.count;
  return data;
}

http::Json ToJson(const Kind&, const service::CollectAnswer& a) {
  // Collection answers use the same keys for every kind.
  return http::Json{{"collections", a.count}, {"iscollected", a.collected}};
}

http::Json ToJson(const Kind&, const service::ViewAnswer& a) { return http::Json{{"views", a.views}}; }

// The keys a comment and a reply open with, in the same order. Both spellings of the avatar key
// go out where the kind's clients read both.
template <typename Entry>
void WriteEntryHead(http::JsonOut& out, bool avatarKey, const Entry& e) {
  // avatar depends on the kind, while avater is always written, and both carry the same value.
  if (avatarKey) out.StringField("avatar", e.avatar);
  out.StringField("avater", e.avatar);
  out.StringField("comment", e.content);
  out.StringField("commentDate", e.createdAt);
  // comment_Id is the entry's own id for comments and replies alike.
  out.IntField("comment_Id", e.id);
}

void WriteReply(http::JsonOut& out, const Kind& kind, const repository::EngagementReply& r) {
  out.BeginObject();
  WriteEntryHead(out, kind.replyAvatar, r);
  out.BoolField("isreply", true);
  out.IntField("love_count", r.loves);
  out.StringField("nickname", r.nickname);
  // reply_id carries the parent comment's id.
  out.IntField("reply_id", r.parentID);
  out.EndObject();
}

// A listed comment with its replies (null without any, as the thread's clients expect), written
// straight out: the busiest answer of the area.
void WriteComment(http::JsonOut& out, const Kind& kind, const repository::EngagementComment& c) {
  out.BeginObject();
  WriteEntryHead(out, kind.itemAvatar, c);
  out.IntField("love_count", c.loves);
  out.StringField("nickname", c.nickname);
  out.Key("replies");
  if (c.replies.empty()) {
    out.Null();
  } else {
    out.BeginArray();
    for (const auto& r : c.replies) WriteReply(out, kind, r);
    out.EndArray();
  }
  // reply_total is written from the stored count, apart from the listed replies.
  out.IntField("reply_total", c.replyTotal);
  // userId is added only for kinds that set itemUserId.
  if (kind.itemUserId) out.IntField("userId", c.userID);
  out.EndObject();
}

http::Json ToJson(const Kind& kind, service::NewComment&& a) {
  auto& author = a.stored.author;
  http::Json data = http::Json::object();
  // Course kinds get the short form: comment_Id and the username as nickname, then the shared keys
  // below.
  if (kind.add == AddShape::Course) {
    data["comment_Id"] = a.stored.id;
    data["nickname"] = std::move(author.username);
  } else {
    data["id"] = a.stored.id;
    data["commentId"] = a.stored.id;
    data["userId"] = a.userID;
    data["nickname"] = std::move(author.nickname);
    data["username"] = std::move(author.username);
    // Copied, not moved, because author.avatar is moved into avater further down. This copy must
    // stay before that move.
    data["avatar"] = author.avatar;
    data["content"] = a.content;
    // Copied for the same reason: createdAt is moved into commentDate below.
    data["createdAt"] = a.stored.createdAt;
    data["likes"] = 0;
    data["isLiked"] = false;
    if (kind.add == AddShape::Project) {
      data["comment_Id"] = a.stored.id;
      data["user_id"] = a.userID;
    }
  }
  data["avater"] = std::move(author.avatar);
  data["comment"] = a.content;
  data["commentDate"] = std::move(a.stored.createdAt);
  // A new comment starts with zero loves and replies and an empty replies array, not null as in
  // listings.
  data["love_count"] = 0;
  data["reply_total"] = 0;
  data["replies"] = http::Json::array();
  return data;
}

http::Json ToJson(const Kind& kind, service::NewReply&& a) {
  auto& author = a.stored.author;
  http::Json data = http::Json::object();
  data["comment_Id"] = a.stored.id;
  // replyNickname picks the nickname or the username, and std::move on the chosen field moves only
  // that field.
  data["nickname"] = std::move(kind.replyNickname ? author.nickname : author.username);
  // Copied before the move on the next line, for the same reason as in the comment answer.
  if (kind.replyAvatar) data["avatar"] = author.avatar;
  data["avater"] = std::move(author.avatar);
  data["comment"] = a.content;
  data["commentDate"] = std::move(a.stored.createdAt);
  data["love_count"] = 0;
  data["isreply"] = true;
  // The path's text, not the stored number: clients compare it with what they sent.
  data["reply_id"] = a.parentID;
  return data;
}

http::Json ToJson(const Kind& kind, const service::CommentLikeAnswer& a) {
  http::Json data = http::Json::object();
  // The liked flag's key comes from the kind, while "likes" is fixed.
  data[std::string(kind.commentLikeKey)] = a.liked;
  data["likes"] = a.likes;
  return data;
}

// {"data": data, "message": "success"}
http::Json Envelope(http::Json data) { return handler::Envelope("success", std::move(data)); }

// 500 with the error's text whatever its kind.
void AnswerFailure(http::Response& res, const ::Error& error) { http::Failure(res, error, http::kStatementFailures); }

// 200 with the answer in its envelope.
template <typename T>
void Answer(http::Response& res, const Kind& kind, Result<T>&& answer) {
  if (!answer) return AnswerFailure(res, answer.error());
  // Moving the answer lets the rvalue ToJson overloads for NewComment and NewReply take over their
  // strings.
  http::Success(res, Envelope(ToJson(kind, std::move(*answer))));
}

// The "content" of a new comment or reply. A body without a usable one is answered 400
// "Invalid request data" here, and nothing is returned.
std::optional<std::string> BindContent(const http::Request& req, http::Response& res) {
  auto bound = http::Bind(req, kCommentRequest);
  if (!bound) {
    http::Failure(res, {ErrorKind::InvalidInput, "Invalid request data"});
    return std::nullopt;
  }
  return bound->Text("content");
}

}  // namespace

void EngagementHandler::Like(http::Request& req, http::Response& res) {
  // Like, Unlike, Collect, Uncollect and AddView differ only in the service call, and the kind's
  // pathParam names the id parameter.
  Answer(res, kind_, service_->Like(req.Ctx(), req.UserID(), req.Param(kind_.pathParam)));
}

void EngagementHandler::Unlike(http::Request& req, http::Response& res) {
  Answer(res, kind_, service_->Unlike(req.Ctx(), req.UserID(), req.Param(kind_.pathParam)));
}

void EngagementHandler::Collect(http::Request& req, http::Response& res) {
  Answer(res, kind_, service_->Collect(req.Ctx(), req.UserID(), req.Param(kind_.pathParam)));
}

void EngagementHandler::Uncollect(http::Request& req, http::Response& res) {
  Answer(res, kind_, service_->Uncollect(req.Ctx(), req.UserID(), req.Param(kind_.pathParam)));
}

void EngagementHandler::AddView(http::Request& req, http::Response& res) {
  // No user id is passed, so views are recorded against the object alone.
  Answer(res, kind_, service_->AddView(req.Ctx(), req.Param(kind_.pathParam)));
}

void EngagementHandler::GetComments(http::Request& req, http::Response& res) {
  // The kind chooses how the cursor text is read: LeadingDigits sends it through
  // browse::ParseLeadingInt, and other kinds use QueryInt with a default of 0.
  const int64_t cursor = kind_.cursor == repository::engagement::Cursor::LeadingDigits
                             ? browse::ParseLeadingInt(req.Query("cursor"))
                             : http::QueryInt(req, "cursor", 0);
  // When the query has no limit, the page size is the kind's commentLimit.
  const int64_t limit = http::QueryInt(req, "limit", kind_.commentLimit);
  auto page = service_->Comments(req.Ctx(), req.Param(kind_.pathParam), cursor, limit);
  if (!page) return AnswerFailure(res, page.error());
  // SuccessItems calls the lambda once per comment while writing the response. The lambda captures
  // kind_ by reference and runs only within this call.
  handler::SuccessItems(res, *page, [&](http::JsonOut& out, const auto& comment) { WriteComment(out, kind_, comment); });
}

void EngagementHandler::AddComment(http::Request& req, http::Response& res) {
  auto content = BindContent(req, res);
  if (!content) return;
  Answer(res, kind_, service_->AddComment(req.Ctx(), req.UserID(), req.Param(kind_.pathParam), *content));
}

void EngagementHandler::DeleteComment(http::Request& req, http::Response& res) {
  auto done = service_->DeleteComment(req.Ctx(), req.UserID(), req.Param(kind_.pathParam), req.Param("commentId"));
  if (!done) return AnswerFailure(res, done.error());
  // The deletion is already done, and the kind only decides the reply shape. EmptyData gives
  // {"data": {}, "message": "success"}, BareMessage gives {"message": "Comment deleted
  // successfully"}, and DataMessage puts that message inside data.
  switch (kind_.deleteComment) {
    case DeleteAnswer::EmptyData:
      return http::Success(res, Envelope(http::Json::object()));
    case DeleteAnswer::BareMessage:
      return http::Success(res, http::Json{{"message", kCommentDeleted}});
    case DeleteAnswer::DataMessage:
      return http::Success(res, Envelope(http::Json{{"message", kCommentDeleted}}));
  }
}

void EngagementHandler::LikeComment(http::Request& req, http::Response& res) {
  // Only the comment id is sent, and the object's path id is not read.
  Answer(res, kind_, service_->LikeComment(req.Ctx(), req.UserID(), req.Param("commentId")));
}

void EngagementHandler::ReplyComment(http::Request& req, http::Response& res) {
  auto content = BindContent(req, res);
  if (!content) return;
  Answer(res, kind_,
         service_->Reply(req.Ctx(), req.UserID(), req.Param(kind_.pathParam), req.Param("commentId"), *content));
}

void EngagementHandler::DeleteReply(http::Request& req, http::Response& res) {
  // Read once because it feeds the service call and, for the CommentId shape, the reply.
  const std::string_view commentID = req.Param("commentId");
  auto done = service_->DeleteReply(req.Ctx(), req.UserID(), req.Param(kind_.pathParam), commentID);
  if (!done) return AnswerFailure(res, done.error());
  if (kind_.deleteReply == ReplyDeleteAnswer::CommentId) {
    // Deleting comment 42 under a CommentId kind answers {"data": {"commentId": "42"}, "message":
    // "success"}, with the id echoed as text.
    return http::Success(res, Envelope(http::Json{{"commentId", commentID}}));
  }
  http::Success(res, Envelope(http::Json::object()));
}

}  // namespace handler
