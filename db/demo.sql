-- tarnvel demo data: load once into a freshly created database that holds db/schema.sql.
--
-- Demo login: user name "demo" (or e-mail demo@example.com), password "demo12345".
-- Pictures refer to /uploads/demo/..., copied there from db/demo-uploads by scripts/serve.
-- Ids are written explicitly so the rows below can refer to each other.

SET NAMES utf8mb4;

-- bcrypt (cost 10) of "demo12345"
INSERT INTO users (id, username, nickname, email, password, avatar, description, face_photo, role, created_at, updated_at) VALUES
  (1, 'demo', 'demo', 'demo@example.com', '$2b$10$YkDmg5kEioTzHjLUUMDIn.jOeJQJUYrd7TuixVx4q5NoFo2sOWx/u', '', '计算机学院大三学生，喜欢折腾各种效率工具。', '', 'user', NOW(), NOW());

INSERT INTO tools (resource_id, resource_type, resource_name, resource_link, description, description_detail, category, tool_type, submitter_id, status, views, loves, collections, created_at, updated_at, audit_time) VALUES
  (1, 'tool', 'Visual Studio Code', 'https://code.visualstudio.com/', '轻量又强大的代码编辑器 / lightweight code editor', '插件生态丰富：C/C++、Python、Remote-SSH、Git 集成。写课程作业和项目都很顺手。', '开发工具', 'external', 1, 'approved', 320, 25, 1, NOW() - INTERVAL 20 DAY, NOW() - INTERVAL 20 DAY, NOW() - INTERVAL 19 DAY),
  (2, 'tool', 'Zotero', 'https://www.zotero.org/', '免费开源的文献管理工具', 'Collect, organise and cite papers. 浏览器插件一键保存文献，Word 插件自动生成参考文献。', '学术写作', 'external', 1, 'approved', 150, 12, 0, NOW() - INTERVAL 14 DAY, NOW() - INTERVAL 14 DAY, NOW() - INTERVAL 13 DAY),
  (3, 'tool', 'draw.io', 'https://app.diagrams.net/', '在线画流程图、UML 和架构图', 'Works in the browser, saves to local files or Git. 数据库课设画 ER 图必备。', '绘图设计', 'external', 1, 'approved', 88, 9, 0, NOW() - INTERVAL 7 DAY, NOW() - INTERVAL 7 DAY, NOW() - INTERVAL 6 DAY),
  (4, 'tool', 'Overleaf', 'https://www.overleaf.com/', '在线 LaTeX 编辑器，论文排版神器', 'Collaborative LaTeX editing with templates for theses and course reports.', '学术写作', 'external', 1, 'approved', 210, 30, 0, NOW() - INTERVAL 3 DAY, NOW() - INTERVAL 3 DAY, NOW() - INTERVAL 2 DAY),
  (5, 'tool', '课程表导出小工具', 'https://example.com/timetable-export', '把教务系统课表导出为 iCalendar', 'Still waiting for review.', '效率工具', 'external', 1, 'pending', 0, 0, 0, NOW() - INTERVAL 1 DAY, NOW() - INTERVAL 1 DAY, NULL);

INSERT INTO tool_tags (tool_id, tag) VALUES
  (1, '编辑器'), (1, 'IDE'), (1, 'free'),
  (2, '文献管理'), (2, '论文'),
  (3, '流程图'), (3, 'UML'),
  (4, 'LaTeX'), (4, '论文'),
  (5, '课表');

INSERT INTO tool_images (tool_id, image_url, sort_order) VALUES
  (1, '/uploads/demo/tool-cover.png', 0),
  (1, '/uploads/demo/project-cover.png', 1),
  (2, '/uploads/demo/tool-cover.png', 0),
  (3, '/uploads/demo/course-cover.png', 0),
  (4, '/uploads/demo/tool-cover.png', 0);

INSERT INTO tool_contributors (tool_id, user_id) VALUES (1, 1), (2, 1), (3, 1), (4, 1), (5, 1);

INSERT INTO projects (project_id, resource_type, name, description, detail, github_url, category, cover, status, views, loves, collections, created_at, updated_at, audit_time) VALUES
  (1, 'project', '校园二手交易平台', 'A second-hand marketplace for our campus', '支持发布闲置、站内私信和订单评价。Front end in Vue 3, back end in Go with MySQL.', 'https://github.com/example/campus-market', 'Web 应用', '/uploads/demo/project-cover.png', 'approved', 120, 15, 1, NOW() - INTERVAL 18 DAY, NOW() - INTERVAL 18 DAY, NOW() - INTERVAL 17 DAY),
  (2, 'project', 'CourseGraph 课程知识图谱', '把培养方案里的先修关系画成知识图谱', 'Parses the curriculum, stores prerequisites in Neo4j and shows them as an interactive graph.', 'https://github.com/example/course-graph', '数据可视化', '', 'approved', 64, 7, 0, NOW() - INTERVAL 9 DAY, NOW() - INTERVAL 9 DAY, NOW() - INTERVAL 8 DAY),
  (3, 'project', 'Tiny Raft in C++', '分布式系统课程大作业：Raft 共识算法', 'Leader election, log replication and snapshots, tested with a simulated flaky network.', 'https://github.com/example/tiny-raft', '系统', '', 'approved', 45, 5, 0, NOW() - INTERVAL 2 DAY, NOW() - INTERVAL 2 DAY, NOW() - INTERVAL 1 DAY);

INSERT INTO project_tech_stack (project_id, tech) VALUES
  (1, 'Vue'), (1, 'Go'), (1, 'MySQL'),
  (2, 'Python'), (2, 'Neo4j'), (2, 'ECharts'),
  (3, 'C++'), (3, 'gRPC');

INSERT INTO project_images (project_id, image_url, sort_order) VALUES
  (1, '/uploads/demo/project-cover.png', 0),
  (2, '/uploads/demo/course-cover.png', 0),
  (2, '/uploads/demo/tool-cover.png', 1);

INSERT INTO project_authors (project_id, user_id) VALUES (1, 1), (2, 1), (3, 1);

INSERT INTO courses (course_id, resource_type, name, semester, credit, cover, description, views, loves, collections, created_at, updated_at, status) VALUES
  (1, 'course', '数据结构与算法', '2024秋', 4, '/uploads/demo/course-cover.png', 'Lists, trees, graphs, sorting and searching. 计算机专业核心课。', 256, 18, 1, NOW() - INTERVAL 30 DAY, NOW() - INTERVAL 30 DAY, 'pending'),
  (2, 'course', '操作系统 Operating Systems', '2024秋', 3, '/uploads/demo/course-cover.png', '进程、内存管理、文件系统，配套 xv6 实验。', 140, 10, 0, NOW() - INTERVAL 25 DAY, NOW() - INTERVAL 25 DAY, 'pending'),
  (3, 'course', '概率论与数理统计', '2025春', 3, '', NULL, 75, 4, 0, NOW() - INTERVAL 5 DAY, NOW() - INTERVAL 5 DAY, 'pending');

INSERT INTO course_teachers (course_id, teacher_name) VALUES
  (1, '王老师'), (1, '李老师'),
  (2, '陈老师'),
  (3, '张老师');

INSERT INTO course_categories (course_id, category) VALUES
  (1, '专业核心'), (1, '计算机'),
  (2, '专业核心'),
  (3, '数学基础');

INSERT INTO course_contributors (course_id, user_id) VALUES (1, 1), (2, 1);

INSERT INTO course_resources_web (course_id, resource_intro, resource_url, created_at) VALUES
  (1, '课程主页 / course home page', 'https://example.com/courses/dsa', NOW() - INTERVAL 29 DAY),
  (1, 'VisuAlgo 算法可视化', 'https://visualgo.net/', NOW() - INTERVAL 28 DAY),
  (2, 'xv6 实验指导 (MIT 6.S081)', 'https://pdos.csail.mit.edu/6.828/', NOW() - INTERVAL 24 DAY);

INSERT INTO course_resources_upload (course_id, resource_intro, resource_upload, created_at) VALUES
  (1, '课程大纲 syllabus', '/uploads/demo/syllabus.txt', NOW() - INTERVAL 29 DAY);

INSERT INTO comments (comment_id, resource_type, resource_id, parent_id, user_id, content, love_count, reply_total, created_at, updated_at) VALUES
  (1, 'tool', 1, NULL, 1, '很好用的编辑器，插件生态丰富！', 1, 1, NOW() - INTERVAL 10 DAY, NOW() - INTERVAL 10 DAY),
  (2, 'tool', 1, 1, 1, '补充一下：Remote-SSH 连实验室服务器特别方便。', 0, 0, NOW() - INTERVAL 9 DAY, NOW() - INTERVAL 9 DAY),
  (3, 'project', 1, NULL, 1, 'Nice project, 期待加上校园卡支付。', 0, 0, NOW() - INTERVAL 6 DAY, NOW() - INTERVAL 6 DAY),
  (4, 'course', 1, NULL, 1, '图论那几周作业比较多，建议早点开始。', 0, 0, NOW() - INTERVAL 4 DAY, NOW() - INTERVAL 4 DAY);

INSERT INTO comment_likes (comment_id, user_id, created_at) VALUES (1, 1, NOW() - INTERVAL 8 DAY);

INSERT INTO likes (user_id, resource_type, resource_id, created_at) VALUES
  (1, 'tool', 1, NOW() - INTERVAL 10 DAY),
  (1, 'project', 1, NOW() - INTERVAL 6 DAY);

INSERT INTO collections (user_id, resource_type, resource_id, created_at) VALUES
  (1, 'tool', 1, NOW() - INTERVAL 10 DAY),
  (1, 'project', 1, NOW() - INTERVAL 6 DAY),
  (1, 'course', 1, NOW() - INTERVAL 4 DAY);
