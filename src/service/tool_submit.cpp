#include "service/tool.h"

namespace service {

ToolImages ToolService::ProcessImages(const std::vector<std::string>& images) const {
  std::vector<std::string> references;
  for (const auto& image : images) {
    if (!image.empty()) references.push_back(image);
  }
  ToolImages out;
  for (auto& processed : images_->ProcessImageURLs(references)) {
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

http::Json ToolDataRecord(const model::ToolSubmitRequest& req, const ToolImages& images) {
  http::Json data;
  data["name"] = req.Name;
  data["link"] = req.Link;
  data["description"] = req.Description;
  data["description_detail"] = req.DescriptionDetail;
  data["category"] = req.Category;
  data["tags"] = req.Tags;
  data["images"] = images.kept;
  data["tool_type"] = req.ToolType;
  return data;
}

}  // namespace

Result<http::Json> ToolService::SubmitTool(const Context& ctx, int64_t userID, const model::ToolSubmitRequest& req) {
  auto images = ProcessImages(req.Images);
  auto created = toolRepo_->Create(ctx, userID, ToolDataRecord(req, images));
  if (!created) {
    RemoveStored(images);
    return Fail(created.error());
  }
  http::Json answer;
  answer["message"] = "Tool submitted successfully";
  answer["data"] = std::move(*created);
  return answer;
}

Result<http::Json> ToolService::UpdateTool(const Context& ctx, int64_t userID, const std::string& resourceID,
                                           const model::ToolSubmitRequest& req) {
  // Refusals cost a query or two; a download costs up to its deadline, so it comes last.
  if (auto updatable = toolRepo_->CheckUpdatable(ctx, resourceID, userID); !updatable) {
    return Fail(updatable.error());
  }
  auto images = ProcessImages(req.Images);
  if (auto updated = toolRepo_->UpdateTool(ctx, resourceID, userID, ToolDataRecord(req, images)); !updated) {
    RemoveStored(images);
    return Fail(updated.error());
  }
  http::Json answer;
  answer["message"] = "Tool updated successfully";
  return answer;
}

}  // namespace service
