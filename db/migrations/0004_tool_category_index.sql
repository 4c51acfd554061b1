-- A tool page of one category, newest first (with or without a date cursor), reads that
-- category's rows in date order instead of walking every tool's date index and skipping the
-- other categories.
-- Safe to run more than once, and while the server runs (InnoDB builds it in place).

CREATE INDEX IF NOT EXISTS idx_tools_status_category_created ON tools (status, category, created_at);
