#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/user.h"
#include "model/submission_requests.h"
#include "repository/tool_repository.h"
#include "util/context.h"
#include "util/error.h"
#include "util/image.h"

namespace service {

// A submission's pictures.
struct ToolImages {
  std::vector<std::string> kept;    // the "images" entry of the record
  std::vector<std::string> stored;  // files written for this request, removed if it is not saved
};

class ToolService final {
 public:
  // Submitted pictures are kept in `images`.
  ToolService(std::shared_ptr<repository::ToolRepository> toolRepo, std::shared_ptr<const utils::ImageStore> images)
      : toolRepo_(std::move(toolRepo)), images_(std::move(images)) {}

  // --- Catalogue browsing ---
  // Repository errors pass unchanged.
  Result<model::ToolPage> GetTools(const Context& ctx, const std::vector<std::string>& categories,
                              const std::vector<std::string>& tags, const std::string& sort,
                              const std::string& cursor, int64_t pageSize);
  Result<model::ToolPage> SearchTools(const Context& ctx, const std::string& keyword, const std::string& cursor,
                                      int64_t pageSize, const std::string& resourceType);
  // With the caller's own like and collection when the caller is signed in.
  Result<model::ToolDetail> GetTool(const Context& ctx, const std::string& resourceID,
                             const std::string& resourceType, int64_t userID);

  // --- Submissions ---
  // Images are stored first.
  Result<model::SubmissionAnswer> SubmitTool(const Context& ctx, int64_t userID,
                                             const model::ToolSubmitRequest& req);
  Status UpdateTool(const Context& ctx, int64_t userID, const std::string& resourceID,
                                const model::ToolSubmitRequest& req);

 private:
  // Each picture is stored locally when it can be; one that cannot is left out without a word,
  // and the rest keep consecutive positions.
  ToolImages ProcessImages(const std::vector<std::string>& images) const;
  void RemoveStored(const ToolImages& images) const;

  std::shared_ptr<repository::ToolRepository> toolRepo_;
  std::shared_ptr<const utils::ImageStore> images_;
};

}  // namespace service
