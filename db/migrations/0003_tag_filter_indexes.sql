-- Indexes for the tag and technology filters of the listings. Each filter reads the ids that
-- carry a tag straight from the index, with no look-up of the rows, then walks the listing's
-- own ordering index; (tag, tool_id) also does all the old (tag) index did.
-- Safe to run more than once, and while the server runs (InnoDB builds them in place).

CREATE INDEX IF NOT EXISTS idx_tool_tags_tag_tool ON tool_tags (tag, tool_id);
DROP INDEX IF EXISTS idx_tool_tags_tag ON tool_tags;
CREATE INDEX IF NOT EXISTS idx_project_tech_stack_tech ON project_tech_stack (tech, project_id);
