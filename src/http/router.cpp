/*
 * Keeps routes in a tree whose root's literal children are HTTP methods and whose deeper nodes are
 * path segments, each node holding literal children plus at most one parameter child. Add grows
 * the tree and stores a route's settings on its last node. Find, BodyLimit and RedirectTarget
 * split the path with Segments and look it up with Walk, which tries literals before the parameter
 * and backtracks.
 */
#include "http/router.h"

#include <map>

namespace http {

// One tree per method, one node per path segment.
struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  // The name from the first ":name" segment added at this place; a later pattern with another name
  // here reuses the node and keeps this name.
  std::string paramName;
  std::unique_ptr<Node> param;
  // False on nodes that only lie on the way to longer routes, so Walk never stops at them.
  bool hasHandler = false;
  Handler handler;
  Access access = Access::Public;
  uint64_t maxBody = kDefaultBodyLimit;
  int id = -1;
  Runs runs = Runs::Worker;
};

namespace {

// Drops the leading slash. "/users/42" gives "users", "42"; "/" gives one empty segment; "/a/"
// gives "a" and an empty one, so a trailing slash makes a separate route.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

Router::Router() : root_(std::make_unique<Node>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

void Router::Add(std::string_view method, std::string_view pattern, Access access, Handler handler,
                 uint64_t maxBody, int id, Runs runs) {
  // The root's literal children are the methods.
  auto& methodNode = root_->literals[std::string(method)];
  if (!methodNode) methodNode = std::make_unique<Node>();
  Node* node = methodNode.get();
  for (auto segment : Segments(pattern)) {
    if (!segment.empty() && segment.front() == ':') {
      if (!node->param) {
        node->param = std::make_unique<Node>();
        node->paramName = std::string(segment.substr(1));
      }
      node = node->param.get();
    } else {
      auto& child = node->literals[std::string(segment)];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
  }
  // Adding the same method and pattern again replaces the settings without counting the route
  // twice.
  if (!node->hasHandler) ++size_;
  node->hasHandler = true;
  node->handler = handler;
  node->access = access;
  node->maxBody = maxBody;
  node->id = id;
  node->runs = runs;
}

namespace {

// Literal segments first; a parameter only when the literal branch finds nothing.
template <typename NodeT>
const NodeT* Walk(const NodeT* node, const std::vector<std::string_view>& segments, size_t i, Pairs& params) {
  if (i == segments.size()) return node->hasHandler ? node : nullptr;
  auto it = node->literals.find(segments[i]);
  if (it != node->literals.end()) {
    // With "/a/b/c" and "/:x/b/d" added, "/a/b/d" fails down the literal "a" branch and then
    // matches with x="a".
    if (const NodeT* found = Walk<NodeT>(it->second.get(), segments, i + 1, params)) return found;
  }
  // An empty segment never fills a parameter. The pop undoes the pair when this branch fails, so
  // params keep only the matched route's values.
  if (node->param && !segments[i].empty()) {
    params.emplace_back(node->paramName, std::string(segments[i]));
    if (const NodeT* found = Walk<NodeT>(node->param.get(), segments, i + 1, params)) return found;
    params.pop_back();
  }
  return nullptr;
}

}  // namespace

std::optional<Router::Match> Router::Find(std::string_view method, std::string_view path) const {
  auto methodIt = root_->literals.find(method);
  if (methodIt == root_->literals.end() || path.empty() || path.front() != '/') return std::nullopt;
  Match match;
  const Node* node = Walk<Node>(methodIt->second.get(), Segments(path), 0, match.params);
  if (!node) return std::nullopt;
  // Points at the handler inside the tree rather than copying it.
  match.handler = &node->handler;
  match.access = node->access;
  match.id = node->id;
  match.runs = node->runs;
  return match;
}

uint64_t Router::BodyLimit(std::string_view method, std::string_view path) const {
  auto methodIt = root_->literals.find(method);
  if (methodIt == root_->literals.end() || path.empty() || path.front() != '/') return kDefaultBodyLimit;
  Pairs params;
  const Node* node = Walk<Node>(methodIt->second.get(), Segments(path), 0, params);
  return node ? node->maxBody : kDefaultBodyLimit;
}

std::optional<std::string> Router::RedirectTarget(std::string_view method, std::string_view path) const {
  if (path.empty() || path == "/") return std::nullopt;
  // A method without routes (every pre-flight OPTIONS) has nothing to redirect to.
  if (!root_->literals.contains(method)) return std::nullopt;
  // "/a/" becomes "/a" and "/a" becomes "/a/"; exactly one slash is added or removed.
  std::string other = path.back() == '/' ? std::string(path.substr(0, path.size() - 1)) : std::string(path) + "/";
  if (other.empty()) return std::nullopt;
  if (Find(method, other)) return other;
  return std::nullopt;
}

size_t Router::Size() const { return size_; }

}  // namespace http
