/*
 * Builds a ProjectHandler around a shared ProjectService and registers its request methods in an
 * http::HandlerSet. Each registration pairs a name of the form "ProjectHandler.<Method>" with this
 * object and a member pointer, so the registered entry runs the method on this handler. The
 * methods themselves are defined in the browse, engagement and submit sources.
 */
#include "handler/project.h"

#include "http/response_helpers.h"

// Ownership of the new handler goes to the caller; the service stays shared with whoever else
// holds it.
std::unique_ptr<ProjectHandler> NewProjectHandler(std::shared_ptr<ProjectService> service) {
  return std::make_unique<ProjectHandler>(std::move(service));
}

// Each string is the class name, a dot and the method name, so renaming a method means updating
// both the member pointer and its string here.
void ProjectHandler::Bind([[maybe_unused]] http::HandlerSet& set) {
  // --- Catalogue browsing ---
  set.Add("ProjectHandler.GetProjects", this, &ProjectHandler::GetProjects);
  set.Add("ProjectHandler.SearchProjects", this, &ProjectHandler::SearchProjects);
  set.Add("ProjectHandler.GetProject", this, &ProjectHandler::GetProject);

  // --- Likes, collections, views and comments ---
  set.Add("ProjectHandler.LikeProject", this, &ProjectHandler::LikeProject);
  set.Add("ProjectHandler.UnlikeProject", this, &ProjectHandler::UnlikeProject);
  set.Add("ProjectHandler.CollectProject", this, &ProjectHandler::CollectProject);
  set.Add("ProjectHandler.UncollectProject", this, &ProjectHandler::UncollectProject);
  set.Add("ProjectHandler.AddView", this, &ProjectHandler::AddView);
  set.Add("ProjectHandler.GetComments", this, &ProjectHandler::GetComments);
  set.Add("ProjectHandler.AddComment", this, &ProjectHandler::AddComment);
  set.Add("ProjectHandler.DeleteComment", this, &ProjectHandler::DeleteComment);
  set.Add("ProjectHandler.LikeComment", this, &ProjectHandler::LikeComment);
  set.Add("ProjectHandler.ReplyComment", this, &ProjectHandler::ReplyComment);
  set.Add("ProjectHandler.DeleteReply", this, &ProjectHandler::DeleteReply);

  // --- Submissions ---
  set.Add("ProjectHandler.UploadProject", this, &ProjectHandler::UploadProject);
  set.Add("ProjectHandler.UpdateProject", this, &ProjectHandler::UpdateProject);
}
