-- Fills an empty tarnvel database (db/schema.sql loaded) with a synthetic catalogue for the
-- benchmark. The scale comes from the session variable @tools (set by bench/seed.sh); projects
-- are @tools / 2 and courses @tools / 5. Everything is generated set-wise with INSERT ... SELECT
-- over a sequence table, so 10,000 tools take seconds, not minutes.

SET @projects := @tools DIV 2;
SET @courses := @tools DIV 5;
SET @users := 500;

-- Plain tables: a temporary table cannot appear twice in one statement. Dropped at the end.
CREATE TABLE bench_digits (d INT PRIMARY KEY);
INSERT INTO bench_digits VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
CREATE TABLE bench_seq (n INT PRIMARY KEY);
INSERT INTO bench_seq
SELECT a.d + 10 * b.d + 100 * c.d + 1000 * d.d + 10000 * e.d + 100000 * f.d
FROM bench_digits a, bench_digits b, bench_digits c, bench_digits d, bench_digits e, bench_digits f
WHERE a.d + 10 * b.d + 100 * c.d + 1000 * d.d + 10000 * e.d + 100000 * f.d < GREATEST(@tools, @users);

-- Users (the password is a placeholder hash: nobody logs in during the benchmark).
INSERT INTO users (id, username, nickname, email, password, avatar, description, face_photo, role, created_at, updated_at)
SELECT n + 1, CONCAT('user', n + 1), CONCAT('User ', n + 1), CONCAT('user', n + 1, '@bench.test'),
       '$2a$10$benchbenchbenchbenchbeuQ3Jw7x1mH0y6Jd3sH7mYcQf5cA8G1e', CONCAT('/uploads/avatars/', n + 1, '.png'),
       '', '', 'user', NOW(), NOW()
FROM bench_seq WHERE n < @users;

-- Tools: 1 in 20 waits for review; creation times spread over about two years.
INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, description_detail, category,
                   tool_type, submitter_id, status, views, loves, collections, created_at, updated_at)
SELECT n + 1, 'tool', CONCAT('Tool ', n + 1), CONCAT('https://example.com/tools/', n + 1),
       CONCAT('A handy tool number ', n + 1, ' for everyday work'),
       CONCAT('Longer description of tool ', n + 1, '. It does many things well.'),
       ELT(1 + n % 8, '开发', '设计', '效率', '学习', '写作', '数据', '网络', '安全'),
       IF(n % 3 = 0, 'internal', NULL), 1 + n % @users, IF(n % 20 = 7, 'pending', 'approved'),
       (n * 7919) % 5000, (n * 104729) % 800, 0,
       TIMESTAMP('2023-01-01 00:00:00') + INTERVAL (n * 6311) % 63072000 SECOND,
       TIMESTAMP('2023-01-01 00:00:00') + INTERVAL (n * 6311) % 63072000 SECOND
FROM bench_seq WHERE n < @tools;

INSERT INTO tool_tags (tool_id, tag)
SELECT t.n + 1, CONCAT('tag-', (t.n * 7 + k.d * 13) % 50)
FROM bench_seq t JOIN bench_digits k ON k.d < 3 WHERE t.n < @tools;

INSERT INTO tool_images (tool_id, image_url, sort_order)
SELECT t.n + 1, CONCAT('/uploads/images/2024/05/tool-', t.n + 1, '-', k.d, '.png'), k.d
FROM bench_seq t JOIN bench_digits k ON k.d < 3 WHERE t.n < @tools;

INSERT INTO tool_contributors (tool_id, user_id)
SELECT t.n + 1, 1 + (t.n + k.d * 97) % @users
FROM bench_seq t JOIN bench_digits k ON k.d < 2 WHERE t.n < @tools;

-- 0 to 4 collections and 2 likes per tool, by distinct users.
INSERT INTO collections (user_id, resource_type, resource_id, created_at)
SELECT 1 + (t.n + k.d * 101) % @users, 'tool', t.n + 1, NOW()
FROM bench_seq t JOIN bench_digits k ON k.d < t.n % 5 WHERE t.n < @tools;
UPDATE tools SET collections = (resource_id - 1) % 5;

INSERT INTO likes (user_id, resource_type, resource_id, created_at)
SELECT 1 + (t.n + k.d * 131) % @users, 'tool', t.n + 1, NOW()
FROM bench_seq t JOIN bench_digits k ON k.d < 2 WHERE t.n < @tools;

-- Three comments per tool, one of them deleted.
INSERT INTO comments (resource_type, resource_id, parent_id, user_id, content, love_count, reply_total, created_at,
                      updated_at, deleted_at)
SELECT 'tool', t.n + 1, NULL, 1 + (t.n + k.d) % @users, CONCAT('Comment ', k.d, ' on tool ', t.n + 1), 0, 0, NOW(),
       NOW(), IF(k.d = 2, NOW(), NULL)
FROM bench_seq t JOIN bench_digits k ON k.d < 3 WHERE t.n < @tools;

-- Projects.
INSERT INTO projects (project_id, resource_type, name, description, detail, github_url, category, cover, status,
                      views, loves, collections, created_at, updated_at)
SELECT n + 1, 'project', CONCAT('Project ', n + 1), CONCAT('Project number ', n + 1),
       CONCAT('Details of project ', n + 1), CONCAT('https://github.com/bench/p', n + 1),
       ELT(1 + n % 5, 'web', 'mobile', 'ai', 'game', 'tool'), IF(n % 2 = 0, '', CONCAT('/uploads/covers/p', n + 1, '.png')),
       IF(n % 20 = 7, 'pending', 'approved'), (n * 7919) % 5000, (n * 104729) % 800, 0,
       TIMESTAMP('2023-01-01 00:00:00') + INTERVAL (n * 6311) % 63072000 SECOND,
       TIMESTAMP('2023-01-01 00:00:00') + INTERVAL (n * 6311) % 63072000 SECOND
FROM bench_seq WHERE n < @projects;

INSERT INTO project_tech_stack (project_id, tech)
SELECT p.n + 1, ELT(1 + (p.n + k.d * 3) % 10, 'go', 'rust', 'vue', 'react', 'python', 'c++', 'java', 'kotlin',
                    'swift', 'mysql')
FROM bench_seq p JOIN bench_digits k ON k.d < 3 WHERE p.n < @projects;

INSERT INTO project_images (project_id, image_url, sort_order)
SELECT p.n + 1, CONCAT('/uploads/images/2024/05/project-', p.n + 1, '-', k.d, '.png'), k.d
FROM bench_seq p JOIN bench_digits k ON k.d < 2 WHERE p.n < @projects;

INSERT INTO project_authors (project_id, user_id)
SELECT p.n + 1, 1 + (p.n + k.d * 97) % @users
FROM bench_seq p JOIN bench_digits k ON k.d < 2 WHERE p.n < @projects;

INSERT INTO collections (user_id, resource_type, resource_id, created_at)
SELECT 1 + (p.n + k.d * 101) % @users, 'project', p.n + 1, NOW()
FROM bench_seq p JOIN bench_digits k ON k.d < p.n % 4 WHERE p.n < @projects;

-- Courses.
INSERT INTO courses (course_id, resource_type, name, semester, credit, cover, description, views, loves, collections,
                     created_at, updated_at, status)
SELECT n + 1, 'course', CONCAT('Course ', n + 1), ELT(1 + n % 4, '2023秋', '2024春', '2024秋', '2025春'),
       1 + n % 5, CONCAT('/uploads/covers/c', n + 1, '.png'), CONCAT('About course ', n + 1),
       (n * 7919) % 5000, (n * 104729) % 800, n % 7,
       TIMESTAMP('2023-01-01 00:00:00') + INTERVAL (n * 6311) % 63072000 SECOND,
       TIMESTAMP('2023-01-01 00:00:00') + INTERVAL (n * 6311) % 63072000 SECOND,
       IF(n % 10 = 3, 'pending', 'approved')
FROM bench_seq WHERE n < @courses;

INSERT INTO course_teachers (course_id, teacher_name)
SELECT c.n + 1, CONCAT('Teacher ', (c.n + k.d * 17) % 300)
FROM bench_seq c JOIN bench_digits k ON k.d < 2 WHERE c.n < @courses;

INSERT INTO course_categories (course_id, category)
SELECT c.n + 1, ELT(1 + (c.n + k.d) % 6, '必修', '选修', '专业', '通识', '实践', '数学')
FROM bench_seq c JOIN bench_digits k ON k.d < 2 WHERE c.n < @courses;

INSERT INTO course_contributors (course_id, user_id)
SELECT c.n + 1, 1 + c.n % @users FROM bench_seq c WHERE c.n < @courses;

INSERT INTO course_resources_web (course_id, resource_intro, resource_url, sort_order, created_at)
SELECT c.n + 1, CONCAT('Link ', k.d), CONCAT('https://example.com/courses/', c.n + 1, '/', k.d), 0, NOW()
FROM bench_seq c JOIN bench_digits k ON k.d < c.n % 3 WHERE c.n < @courses;

INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, sort_order, created_at)
SELECT c.n + 1, CONCAT('File ', k.d), CONCAT('/uploads/files/c', c.n + 1, '-', k.d, '.pdf'), 0, NOW()
FROM bench_seq c JOIN bench_digits k ON k.d < c.n % 2 + 1 WHERE c.n < @courses;

INSERT INTO collections (user_id, resource_type, resource_id, created_at)
SELECT 1 + (c.n + k.d * 101) % @users, 'course', c.n + 1, NOW()
FROM bench_seq c JOIN bench_digits k ON k.d < c.n % 3 WHERE c.n < @courses;

DROP TABLE bench_seq, bench_digits;

ANALYZE TABLE users, tools, tool_tags, tool_images, tool_contributors, collections, likes, comments, projects,
  project_tech_stack, project_images, project_authors, courses, course_teachers, course_categories,
  course_contributors, course_resources_web, course_resources_upload;
