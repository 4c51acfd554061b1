#pragma once

#include <memory>

#include "http/request.h"
#include "http/response.h"
#include "service/engagement.h"

namespace handler {

// Likes, collections, views and comments of one kind of object; the route table binds one
// instance per kind. Path ids go down as the text that came: the database's own judgement of a
// malformed id is what these routes have always answered.
class EngagementHandler final {
 public:
  explicit EngagementHandler(std::shared_ptr<service::EngagementService> service)
      : service_(std::move(service)), kind_(service_->Kind()) {}

  void Like(http::Request& req, http::Response& res);
  void Unlike(http::Request& req, http::Response& res);
  void Collect(http::Request& req, http::Response& res);
  void Uncollect(http::Request& req, http::Response& res);
  void AddView(http::Request& req, http::Response& res);
  void GetComments(http::Request& req, http::Response& res);
  void AddComment(http::Request& req, http::Response& res);
  void DeleteComment(http::Request& req, http::Response& res);
  void LikeComment(http::Request& req, http::Response& res);
  void ReplyComment(http::Request& req, http::Response& res);
  void DeleteReply(http::Request& req, http::Response& res);

 private:
  std::shared_ptr<service::EngagementService> service_;
  const repository::engagement::Kind& kind_;
};

}  // namespace handler
