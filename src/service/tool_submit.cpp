#include "service/tool_internal.h"
#include "util/image.h"

namespace {

// Each picture is stored locally when it can be; one that cannot is left out without a word,
// and the rest keep consecutive positions.
std::vector<std::string> ProcessImages(const std::vector<std::string>& images) {
  std::vector<std::string> kept;
  for (const auto& image : images) {
    if (image.empty()) continue;
    auto url = utils::ProcessImageURL(image);
    if (url && !url->empty()) kept.push_back(*url);
  }
  return kept;
}

http::Json ToolDataRecord(const model::ToolSubmitRequest& req) {
  http::Json data;
  data["name"] = req.Name;
  data["link"] = req.Link;
  data["description"] = req.Description;
  data["description_detail"] = req.DescriptionDetail;
  data["category"] = req.Category;
  data["tags"] = req.Tags;
  data["images"] = ProcessImages(req.Images);
  data["tool_type"] = req.ToolType;
  return data;
}

}  // namespace

Result<http::Json> toolService::SubmitTool(const Context& ctx, int64_t userID, const model::ToolSubmitRequest& req) {
  auto created = toolRepo_->Create(ctx, userID, ToolDataRecord(req));
  if (!created) return Fail(created.error());
  http::Json answer;
  answer["message"] = "Tool submitted successfully";
  answer["data"] = std::move(*created);
  return answer;
}

Result<http::Json> toolService::UpdateTool(const Context& ctx, int64_t userID, const std::string& resourceID,
                                           const model::ToolSubmitRequest& req) {
  if (auto updated = toolRepo_->UpdateTool(ctx, resourceID, userID, ToolDataRecord(req)); !updated) {
    return Fail(updated.error());
  }
  http::Json answer;
  answer["message"] = "Tool updated successfully";
  return answer;
}
