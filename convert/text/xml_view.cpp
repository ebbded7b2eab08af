#include "convert/text/xml_view.h"

namespace lorvex::xml {

namespace {

bool is_text(Node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// The next node after n in document order within the subtree of root.
Node next_in_subtree(Node n, Node root, bool descend = true) {
  if (descend && n.first_child()) return n.first_child();
  while (n && n != root) {
    if (n.next_sibling()) return n.next_sibling();
    n = n.parent();
  }
  return Node();
}

}  // namespace

std::string_view local_name(Node el) {
  std::string_view name = el.name();
  for (std::size_t i = name.size(); i > 0; --i) {
    if (name[i - 1] == ':' || name[i - 1] == '}') return name.substr(i);
  }
  return name;
}

bool is(Node el, std::string_view local) { return el.type() == pugi::node_element && local_name(el) == local; }

std::string own_text(Node el) {
  std::string out;
  for (Node n = el.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) break;
    if (is_text(n)) out += n.value();
  }
  return out;
}

std::string whole_text(Node el) {
  std::string out;
  if (!el) return out;
  for (Node n = el.first_child(); n; n = next_in_subtree(n, el)) {
    if (is_text(n)) out += n.value();
  }
  return out;
}

Node first_child(Node el, std::string_view local) {
  for (Node n = el.first_child(); n; n = n.next_sibling()) {
    if (is(n, local)) return n;
  }
  return Node();
}

Node last_child(Node el, std::string_view local) {
  for (Node n = el.last_child(); n; n = n.previous_sibling()) {
    if (is(n, local)) return n;
  }
  return Node();
}

std::vector<Node> children(Node el, std::string_view local) {
  std::vector<Node> out;
  for (Node n = el.first_child(); n; n = n.next_sibling()) {
    if (is(n, local)) out.push_back(n);
  }
  return out;
}

std::vector<Node> child_elements(Node el) {
  std::vector<Node> out;
  for (Node n = el.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) out.push_back(n);
  }
  return out;
}

void for_each_descendant(Node el, const std::function<bool(Node)>& fn) {
  if (!el) return;
  for (Node n = el.first_child(); n; n = next_in_subtree(n, el)) {
    if (n.type() == pugi::node_element && !fn(n)) return;
  }
}

Node first_descendant(Node el, std::string_view local, bool include_self) {
  if (include_self && is(el, local)) return el;
  Node found;
  for_each_descendant(el, [&](Node n) {
    if (is(n, local)) {
      found = n;
      return false;
    }
    return true;
  });
  return found;
}

std::vector<Node> descendants(Node el, std::string_view local, bool include_self) {
  std::vector<Node> out;
  if (include_self && is(el, local)) out.push_back(el);
  for_each_descendant(el, [&](Node n) {
    if (is(n, local)) out.push_back(n);
    return true;
  });
  return out;
}

std::optional<std::string> attr(Node el, const char* name) {
  pugi::xml_attribute a = el.attribute(name);
  if (!a) return std::nullopt;
  return std::string(a.value());
}

std::string attr_or_empty(Node el, const char* name) { return el.attribute(name).value(); }

}  // namespace lorvex::xml
