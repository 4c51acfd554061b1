/*
 * Creates the tool repository behind its shared pointer interface.
 */
#include "repository/tool_internal.h"

std::shared_ptr<ToolRepository> NewToolRepository(std::shared_ptr<Database> db) {
  return std::make_shared<toolRepository>(std::move(db));
}
