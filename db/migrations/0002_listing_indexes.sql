-- Indexes for the catalogue listings: each listing filters on status and orders by created_at,
-- loves or views, and a descending scan of one of these can stop after one page.
-- Safe to run more than once, and while the server runs (InnoDB builds them in place).

CREATE INDEX IF NOT EXISTS idx_tools_status_loves ON tools (status, loves);
CREATE INDEX IF NOT EXISTS idx_tools_status_views ON tools (status, views);
CREATE INDEX IF NOT EXISTS idx_projects_status_category_created ON projects (status, category, created_at);
CREATE INDEX IF NOT EXISTS idx_projects_status_loves ON projects (status, loves);
CREATE INDEX IF NOT EXISTS idx_projects_status_views ON projects (status, views);
CREATE INDEX IF NOT EXISTS idx_courses_loves ON courses (loves);
CREATE INDEX IF NOT EXISTS idx_courses_views ON courses (views);
CREATE INDEX IF NOT EXISTS idx_courses_created ON courses (created_at);
CREATE INDEX IF NOT EXISTS idx_courses_credit ON courses (credit);
