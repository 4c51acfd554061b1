#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "repository/engagement.h"
#include "util/context.h"
#include "util/error.h"

namespace service {

// The answers, as data; the handler writes their keys.
struct LikeAnswer {
  bool liked = false;
  int64_t count = 0;
};
struct CollectAnswer {
  bool collected = false;
  int64_t count = 0;
};
struct ViewAnswer {
  int64_t views = 0;
};
using CommentPage = std::vector<repository::EngagementComment>;  // empty: no comment on the page
struct NewComment {
  repository::StoredComment stored;
  int64_t userID = 0;
  std::string_view content;  // the request's own text
};
struct NewReply {
  repository::StoredComment stored;
  std::string_view parentID;  // the path's comment id, as it came
  std::string_view content;
};
struct CommentLikeAnswer {
  bool liked = false;
  int64_t likes = 0;
};

// Reads the views a kind answers after a view when they do not come from its own counter.
using ViewsReader = std::function<Result<int64_t>(const Context& ctx, std::string_view id)>;

// The rules of one kind's likes, collections, views and comments. Failures carry the text the
// client sees; counts re-read after a write fall back to 0 where the kind's answer always did.
class EngagementService final {
 public:
  explicit EngagementService(std::shared_ptr<repository::EngagementRepository> repo, ViewsReader views = {})
      : repo_(std::move(repo)), views_(std::move(views)) {}

  const repository::engagement::Kind& Kind() const { return repo_->Kind(); }

  Result<LikeAnswer> Like(const Context& ctx, int64_t userID, std::string_view id);
  Result<LikeAnswer> Unlike(const Context& ctx, int64_t userID, std::string_view id);
  Result<CollectAnswer> Collect(const Context& ctx, int64_t userID, std::string_view id);
  Result<CollectAnswer> Uncollect(const Context& ctx, int64_t userID, std::string_view id);
  Result<ViewAnswer> AddView(const Context& ctx, std::string_view id);

  Result<CommentPage> Comments(const Context& ctx, std::string_view id, int64_t cursor, int64_t limit);
  Result<NewComment> AddComment(const Context& ctx, int64_t userID, std::string_view id, std::string_view content);
  Result<NewReply> Reply(const Context& ctx, int64_t userID, std::string_view id, std::string_view commentID,
                         std::string_view content);
  Status DeleteComment(const Context& ctx, int64_t userID, std::string_view id, std::string_view commentID);
  Status DeleteReply(const Context& ctx, int64_t userID, std::string_view id, std::string_view commentID);
  // A comment id names its comment alone, so the object's id takes no part.
  Result<CommentLikeAnswer> LikeComment(const Context& ctx, int64_t userID, std::string_view commentID);

 private:
  Result<LikeAnswer> LikeState(const Context& ctx, const Status& done, bool liked, std::string_view id);
  Result<CollectAnswer> CollectState(const Context& ctx, const Status& done, bool collected, std::string_view id);

  std::shared_ptr<repository::EngagementRepository> repo_;
  ViewsReader views_;
};

}  // namespace service
