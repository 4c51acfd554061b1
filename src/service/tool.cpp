/*
 * Creates the tool service from its repository and image store and returns it behind a shared
 * pointer.
 */
#include "service/tool_internal.h"

std::shared_ptr<ToolService> NewToolService(std::shared_ptr<ToolRepository> toolRepo,
                                            std::shared_ptr<const utils::ImageStore> images) {
  return std::make_shared<toolService>(std::move(toolRepo), std::move(images));
}
