-- tarnvel database schema (MariaDB 10.6+ / MySQL 8).
--
-- Load into an empty database:  mariadb tarnvel < db/schema.sql
--
-- Notes
-- - No foreign keys: likes, collections, comments and the status log may name resources that
--   do not exist (or no longer exist), and deletes are plain DELETEs without cascades.
-- - Image references (avatars, covers, pictures) are MEDIUMTEXT because a client may hand over a
--   data URL, which is stored unchanged in some places. Links are VARCHAR(2048).
-- - created_at / updated_at have no defaults: every statement of the server writes them.
-- - courses.status defaults to 'pending': a course is reported as pending until its first review,
--   so the stored value agrees with what the answers and the status log say.
-- - Listings filter on status and order by created_at, loves or views, each served by an index
--   that a descending scan can stop after one page. A database created from an earlier version
--   of this file gets them from `tarnvel-admin migrate` (db/migrations/0002_listing_indexes.sql).
-- - A tool page of one category, newest first, reads that category's rows in date order from
--   (status, category, created_at) (0004_tool_category_index.sql).
-- - Tag and technology filters read owner ids from (value, owner id) indexes (0003_tag_filter_indexes.sql).
--   Such a covering index can answer a read that names no order alphabetically, so every read of
--   a tool's tags or a project's technologies names its order (the insertion id).
-- - Every statement ends with a semicolon at the end of its line, and comments are whole lines,
--   so the file can be split into statements without an SQL parser.

SET NAMES utf8mb4;

CREATE TABLE users (
  id INT AUTO_INCREMENT PRIMARY KEY,
  username VARCHAR(255) NOT NULL,
  nickname VARCHAR(255) NOT NULL,
  email VARCHAR(255) NOT NULL,
  password VARCHAR(255) NOT NULL,
  avatar MEDIUMTEXT NULL,
  description TEXT NULL,
  face_photo MEDIUMTEXT NULL,
  role VARCHAR(255) NOT NULL DEFAULT 'user',
  created_at DATETIME NOT NULL,
  updated_at DATETIME NOT NULL,
  UNIQUE KEY uk_users_username (username),
  UNIQUE KEY uk_users_email (email),
  KEY idx_users_nickname (nickname)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Login codes issued by the operator tool (tarnvel-admin certify-code) for password resets and
-- e-mail/password changes. Only a SHA-256 digest of the code is kept.
CREATE TABLE certify_codes (
  id INT AUTO_INCREMENT PRIMARY KEY,
  email VARCHAR(255) NOT NULL,
  code_hash CHAR(64) NOT NULL,
  expires_at DATETIME NOT NULL,
  used_at DATETIME NULL,
  failed_attempts INT NOT NULL DEFAULT 0,
  created_at DATETIME NOT NULL,
  KEY idx_certify_codes_email (email)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE tools (
  resource_id INT AUTO_INCREMENT PRIMARY KEY,
  resource_type VARCHAR(255) NULL,
  resource_name VARCHAR(255) NULL,
  resource_link VARCHAR(2048) NULL,
  description TEXT NULL,
  description_detail TEXT NULL,
  category VARCHAR(255) NULL,
  tool_type VARCHAR(255) NULL,
  submitter_id INT NOT NULL,
  status VARCHAR(255) NOT NULL DEFAULT 'pending',
  views INT NOT NULL DEFAULT 0,
  loves INT NOT NULL DEFAULT 0,
  collections INT NOT NULL DEFAULT 0,
  created_at DATETIME NOT NULL,
  updated_at DATETIME NOT NULL,
  audit_time DATETIME NULL,
  reject_reason TEXT NULL,
  KEY idx_tools_status_created (status, created_at),
  KEY idx_tools_status_category_created (status, category, created_at),
  KEY idx_tools_status_loves (status, loves),
  KEY idx_tools_status_views (status, views),
  KEY idx_tools_submitter (submitter_id, created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE tool_tags (
  id BIGINT AUTO_INCREMENT PRIMARY KEY,
  tool_id INT NOT NULL,
  tag VARCHAR(255) NOT NULL,
  KEY idx_tool_tags_tool (tool_id),
  KEY idx_tool_tags_tag_tool (tag, tool_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE tool_images (
  id BIGINT AUTO_INCREMENT PRIMARY KEY,
  tool_id INT NOT NULL,
  image_url MEDIUMTEXT NOT NULL,
  sort_order INT NOT NULL DEFAULT 0,
  KEY idx_tool_images_tool (tool_id, sort_order)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE tool_contributors (
  tool_id INT NOT NULL,
  user_id INT NOT NULL,
  PRIMARY KEY (tool_id, user_id),
  KEY idx_tool_contributors_user (user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE projects (
  project_id INT AUTO_INCREMENT PRIMARY KEY,
  resource_type VARCHAR(255) NULL,
  name VARCHAR(255) NULL,
  description TEXT NULL,
  detail TEXT NULL,
  github_url VARCHAR(2048) NULL,
  category VARCHAR(255) NULL,
  cover MEDIUMTEXT NULL,
  status VARCHAR(255) NOT NULL DEFAULT 'pending',
  views INT NOT NULL DEFAULT 0,
  loves INT NOT NULL DEFAULT 0,
  collections INT NOT NULL DEFAULT 0,
  created_at DATETIME NOT NULL,
  updated_at DATETIME NOT NULL,
  audit_time DATETIME NULL,
  reject_reason TEXT NULL,
  KEY idx_projects_status_created (status, created_at),
  KEY idx_projects_status_category_created (status, category, created_at),
  KEY idx_projects_status_loves (status, loves),
  KEY idx_projects_status_views (status, views)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE project_tech_stack (
  id BIGINT AUTO_INCREMENT PRIMARY KEY,
  project_id INT NOT NULL,
  tech VARCHAR(255) NOT NULL,
  KEY idx_project_tech_stack_project (project_id),
  KEY idx_project_tech_stack_tech (tech, project_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE project_images (
  id BIGINT AUTO_INCREMENT PRIMARY KEY,
  project_id INT NOT NULL,
  image_url MEDIUMTEXT NOT NULL,
  sort_order INT NOT NULL DEFAULT 0,
  KEY idx_project_images_project (project_id, sort_order)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE project_authors (
  project_id INT NOT NULL,
  user_id INT NOT NULL,
  PRIMARY KEY (project_id, user_id),
  KEY idx_project_authors_user (user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE courses (
  course_id INT AUTO_INCREMENT PRIMARY KEY,
  resource_type VARCHAR(255) NULL,
  name VARCHAR(255) NULL,
  semester VARCHAR(255) NULL,
  credit INT NOT NULL DEFAULT 0,
  cover MEDIUMTEXT NULL,
  description TEXT NULL,
  views INT NOT NULL DEFAULT 0,
  loves INT NOT NULL DEFAULT 0,
  collections INT NOT NULL DEFAULT 0,
  created_at DATETIME NOT NULL,
  updated_at DATETIME NOT NULL,
  status VARCHAR(255) NOT NULL DEFAULT 'pending',
  audit_time DATETIME NULL,
  reject_reason TEXT NULL,
  KEY idx_courses_semester (semester, course_id),
  KEY idx_courses_loves (loves),
  KEY idx_courses_views (views),
  KEY idx_courses_created (created_at),
  KEY idx_courses_credit (credit)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE course_teachers (
  id BIGINT AUTO_INCREMENT PRIMARY KEY,
  course_id INT NOT NULL,
  teacher_name VARCHAR(255) NOT NULL,
  KEY idx_course_teachers_course (course_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE course_categories (
  id BIGINT AUTO_INCREMENT PRIMARY KEY,
  course_id INT NOT NULL,
  category VARCHAR(255) NOT NULL,
  KEY idx_course_categories_course (course_id),
  KEY idx_course_categories_category (category)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE course_contributors (
  course_id INT NOT NULL,
  user_id INT NOT NULL,
  PRIMARY KEY (course_id, user_id),
  KEY idx_course_contributors_user (user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE course_resources_web (
  resource_id INT AUTO_INCREMENT PRIMARY KEY,
  course_id INT NOT NULL,
  resource_intro TEXT NULL,
  resource_url VARCHAR(2048) NULL,
  sort_order INT NOT NULL DEFAULT 0,
  created_at DATETIME NOT NULL,
  KEY idx_course_resources_web_course (course_id, sort_order, created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE course_resources_upload (
  resource_id INT AUTO_INCREMENT PRIMARY KEY,
  course_id INT NOT NULL,
  resource_intro TEXT NULL,
  resource_upload VARCHAR(2048) NULL,
  sort_order INT NOT NULL DEFAULT 0,
  created_at DATETIME NOT NULL,
  KEY idx_course_resources_upload_course (course_id, sort_order, created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE comments (
  comment_id INT AUTO_INCREMENT PRIMARY KEY,
  resource_type VARCHAR(255) NOT NULL,
  resource_id INT NOT NULL,
  parent_id INT NULL,
  user_id INT NOT NULL,
  content TEXT NULL,
  love_count INT NOT NULL DEFAULT 0,
  reply_total INT NOT NULL DEFAULT 0,
  created_at DATETIME NOT NULL,
  updated_at DATETIME NOT NULL,
  deleted_at DATETIME NULL,
  KEY idx_comments_resource (resource_type, resource_id, parent_id, deleted_at, created_at),
  KEY idx_comments_parent (parent_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE comment_likes (
  comment_id INT NOT NULL,
  user_id INT NOT NULL,
  created_at DATETIME NOT NULL,
  PRIMARY KEY (comment_id, user_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE likes (
  id BIGINT AUTO_INCREMENT PRIMARY KEY,
  user_id INT NOT NULL,
  resource_type VARCHAR(255) NOT NULL,
  resource_id INT NOT NULL,
  created_at DATETIME NOT NULL,
  UNIQUE KEY uk_likes_user_resource (user_id, resource_type, resource_id),
  KEY idx_likes_resource (resource_type, resource_id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE collections (
  id BIGINT AUTO_INCREMENT PRIMARY KEY,
  user_id INT NOT NULL,
  resource_type VARCHAR(255) NOT NULL,
  resource_id INT NOT NULL,
  created_at DATETIME NOT NULL,
  UNIQUE KEY uk_collections_user_resource (user_id, resource_type, resource_id),
  KEY idx_collections_resource (resource_type, resource_id),
  KEY idx_collections_user_created (user_id, resource_type, created_at)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE resource_status_logs (
  id BIGINT AUTO_INCREMENT PRIMARY KEY,
  resource_type VARCHAR(255) NOT NULL,
  resource_id VARCHAR(64) NOT NULL,
  old_status VARCHAR(255) NOT NULL,
  new_status VARCHAR(255) NOT NULL,
  operator_id INT NOT NULL,
  operate_time DATETIME NOT NULL,
  reject_reason TEXT NULL,
  KEY idx_resource_status_logs_resource (resource_type, resource_id, operate_time)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
