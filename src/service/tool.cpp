#include "service/tool_internal.h"

std::shared_ptr<ToolService> NewToolService(std::shared_ptr<ToolRepository> toolRepo) {
  return std::make_shared<toolService>(std::move(toolRepo));
}
