/*
 * Creates and updates tool submissions. Pictures go through the image store, the request becomes a
 * record holding the kept picture references, and the repository writes it. When the write fails,
 * the files stored for this request are removed again, so a refused submission leaves none behind.
 */
#include "service/tool.h"

namespace service {

ToolImages ToolService::ProcessImages(const std::vector<std::string>& images) const {
  std::vector<std::string> references;
  for (const auto& image : images) {
    // Empty entries are dropped before the store sees them, so they never take a position.
    if (!image.empty()) references.push_back(image);
  }
  ToolImages out;
  for (auto& processed : images_->ProcessImageURLs(references)) {
    // A picture with no resulting reference is skipped; a stored one is both kept and remembered
    // for removal.
    if (!processed.url || processed.url->empty()) continue;
    if (processed.stored) out.stored.push_back(*processed.url);
    out.kept.push_back(std::move(*processed.url));
  }
  return out;
}

void ToolService::RemoveStored(const ToolImages& images) const {
  for (const auto& url : images.stored) images_->RemoveStoredImage(url);
}

namespace {

model::ToolRecord ToolRecordOf(const model::ToolSubmitRequest& req, ToolImages images) {
  return {req.Name,     req.Link, req.Description, req.DescriptionDetail,
          req.Category, req.Tags, std::move(images.kept), req.ToolType};
}

}  // namespace

Result<model::SubmissionAnswer> ToolService::SubmitTool(const Context& ctx, int64_t userID,
                                                        const model::ToolSubmitRequest& req) {
  auto images = ProcessImages(req.Images);
  auto created = toolRepo_->Create(ctx, userID, ToolRecordOf(req, images));
  // The created answer, or the error, goes back unchanged after the cleanup.
  if (!created) RemoveStored(images);
  return created;
}

Status ToolService::UpdateTool(const Context& ctx, int64_t userID, const std::string& resourceID,
                               const model::ToolSubmitRequest& req) {
  // Refusals cost a query or two; a download costs up to its deadline, so it comes last.
  if (auto updatable = toolRepo_->CheckUpdatable(ctx, resourceID, userID); !updatable) return updatable;
  auto images = ProcessImages(req.Images);
  auto updated = toolRepo_->UpdateTool(ctx, resourceID, userID, ToolRecordOf(req, images));
  if (!updated) RemoveStored(images);
  return updated;
}

}  // namespace service
