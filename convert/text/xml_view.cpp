// A small view over a parsed XML document in the terms the reader uses.

#include "convert/text/xml_view.h"

#include <algorithm>
#include <cstring>

namespace lorvex::xml {

namespace {

bool is_text(pugi::xml_node n) {
  const pugi::xml_node_type type = n.type();  // a real call into pugixml: asked once
  return type == pugi::node_pcdata || type == pugi::node_cdata;
}

// Where a name's local part starts and how long it is. Nearly every name has
// no prefix: one library scan settles that, and only a prefixed name is
// looked at again byte by byte.
std::string_view local_part(const char* name) {
  const std::size_t plain = std::strcspn(name, ":}");
  if (name[plain] == '\0') return {name, plain};
  const char* local = name;
  const char* p = name + plain;
  for (; *p; ++p) {
    if (*p == ':' || *p == '}') local = p + 1;
  }
  return {local, static_cast<std::size_t>(p - local)};
}

}  // namespace

pugi::xml_node Node::raw() const { return tree_ ? pugi::xml_node(tree_->elements_[index_].node) : pugi::xml_node(); }

namespace {

// The node after n in document order, staying below root; empty after the last.
pugi::xml_node next_below(pugi::xml_node n, pugi::xml_node root) {
  if (pugi::xml_node child = n.first_child()) return child;
  while (n != root && !n.next_sibling()) n = n.parent();
  return n == root ? pugi::xml_node() : n.next_sibling();
}

std::size_t count_elements(pugi::xml_node root) {
  std::size_t count = 0;
  for (pugi::xml_node n = root; n; n = next_below(n, root)) {
    if (n.type() == pugi::node_element) ++count;
  }
  return count;
}

}  // namespace

Tree::Tree(pugi::xml_node root, bool count_first, std::size_t expected) {
  if (root.type() != pugi::node_element) return;
  elements_.reserve(count_first ? count_elements(root) : expected);
  // pugixml's own walk reaches every node without a call per step; elements
  // are laid out as it meets them, and an element's end is known when the walk
  // reaches the next node at its depth or above.
  struct Layout : pugi::xml_tree_walker {
    Tree& tree;
    std::vector<uint32_t> open;  // the open elements, the root first
    explicit Layout(Tree& t) : tree(t) {}
    void close_to(std::size_t depth) {
      while (open.size() > depth) {
        tree.elements_[open.back()].end = static_cast<uint32_t>(tree.elements_.size());
        open.pop_back();
      }
    }
    void enter(pugi::xml_node n) {
      std::string_view local = local_part(n.name());
      open.push_back(static_cast<uint32_t>(tree.elements_.size()));
      tree.elements_.push_back(Element{n.internal_object(), local.data(), static_cast<uint32_t>(local.size()), 0});
      tree.max_depth_ = std::max(tree.max_depth_, static_cast<int>(open.size()) - 1);
    }
    bool for_each(pugi::xml_node& n) override {
      if (n.type() != pugi::node_element) return true;
      close_to(static_cast<std::size_t>(depth()) + 1);  // the walk counts the root's children as depth 0
      enter(n);
      return true;
    }
  } layout(*this);
  layout.enter(root);
  root.traverse(layout);
  layout.close_to(0);
}

std::string_view local_name(Node el) {
  if (!el) return {};
  return Tree::of(el).elements_[Tree::at(el)].name();
}

bool is(Node el, std::string_view local) { return el && local_name(el) == local; }

std::string own_text(Node el) {
  std::string out;
  for (pugi::xml_node n = el.raw().first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) break;
    if (is_text(n)) out += n.value();
  }
  return out;
}

std::string whole_text(Node el) {
  std::string out;
  pugi::xml_node root = el.raw();
  if (!root) return out;
  pugi::xml_node first = root.first_child();
  // Most elements hold only text, or text beside childless elements (a CDATA
  // section between line breaks, say): their children are all there is to read.
  bool flat = true;
  for (pugi::xml_node n = first; n && flat; n = n.next_sibling()) {
    if (is_text(n)) {
      out += n.value();
    } else {
      flat = !n.first_child();
    }
  }
  if (flat) return out;
  out.clear();
  // pugixml's own walk goes through the subtree in document order without a
  // navigation call per step.
  struct Collect : pugi::xml_tree_walker {
    std::string& text;
    explicit Collect(std::string& t) : text(t) {}
    bool for_each(pugi::xml_node& n) override {
      if (is_text(n)) text += n.value();
      return true;
    }
  } collect(out);
  root.traverse(collect);
  return out;
}

std::string written_text(Node el) {
  std::string out;
  pugi::xml_node root = el.raw();
  if (!root) return out;
  struct Collect : pugi::xml_tree_walker {
    std::string& text;
    explicit Collect(std::string& t) : text(t) {}
    bool for_each(pugi::xml_node& n) override {
      const pugi::xml_node_type type = n.type();
      if (type == pugi::node_cdata) {
        text += n.value();
      } else if (type == pugi::node_pcdata) {
        const char* v = n.value();
        if (v[std::strspn(v, " \t\r\n")] != '\0') text += v;
      }
      return true;
    }
  } collect(out);
  root.traverse(collect);
  return out;
}

Node first_child(Node el, std::string_view local) {
  if (!el) return Node();
  const Tree& tree = Tree::of(el);
  const uint32_t end = tree.elements_[Tree::at(el)].end;
  for (uint32_t i = Tree::at(el) + 1; i < end; i = tree.elements_[i].end) {
    if (tree.elements_[i].name() == local) return tree.node(i);
  }
  return Node();
}

Node last_child(Node el, std::string_view local) {
  if (!el) return Node();
  const Tree& tree = Tree::of(el);
  Node found;
  const uint32_t end = tree.elements_[Tree::at(el)].end;
  for (uint32_t i = Tree::at(el) + 1; i < end; i = tree.elements_[i].end) {
    if (tree.elements_[i].name() == local) found = tree.node(i);
  }
  return found;
}

std::vector<Node> children(Node el, std::string_view local) {
  std::vector<Node> out;
  if (!el) return out;
  const Tree& tree = Tree::of(el);
  const uint32_t end = tree.elements_[Tree::at(el)].end;
  for (uint32_t i = Tree::at(el) + 1; i < end; i = tree.elements_[i].end) {
    if (tree.elements_[i].name() == local) out.push_back(tree.node(i));
  }
  return out;
}

std::vector<Node> child_elements(Node el) {
  std::vector<Node> out;
  if (!el) return out;
  const Tree& tree = Tree::of(el);
  const uint32_t end = tree.elements_[Tree::at(el)].end;
  for (uint32_t i = Tree::at(el) + 1; i < end; i = tree.elements_[i].end) out.push_back(tree.node(i));
  return out;
}

Node first_descendant(Node el, std::string_view local, bool include_self) {
  if (!el) return Node();
  const Tree& tree = Tree::of(el);
  const uint32_t from = Tree::at(el) + (include_self ? 0 : 1);
  const uint32_t end = tree.elements_[Tree::at(el)].end;
  for (uint32_t i = from; i < end; ++i) {
    if (tree.elements_[i].name() == local) return tree.node(i);
  }
  return Node();
}

bool contains(Node outer, Node inner) {
  if (!outer || !inner || &Tree::of(outer) != &Tree::of(inner)) return false;
  const Tree& tree = Tree::of(outer);
  return Tree::at(inner) >= Tree::at(outer) && Tree::at(inner) < tree.elements_[Tree::at(outer)].end;
}

bool has_descendant_named(Node el, std::initializer_list<std::string_view> locals) {
  if (!el) return false;
  const Tree& tree = Tree::of(el);
  const uint32_t end = tree.elements_[Tree::at(el)].end;
  for (uint32_t i = Tree::at(el) + 1; i < end; ++i) {
    for (std::string_view local : locals) {
      if (tree.elements_[i].name() == local) return true;
    }
  }
  return false;
}

void release(Node el) {
  pugi::xml_node n = el.raw();
  pugi::xml_node parent = n.parent();
  if (!n || !parent) return;
  // The text up to the next element goes too: left behind between released
  // elements, it would keep every memory page of theirs alive.
  for (pugi::xml_node next = n.next_sibling(); next && next.type() != pugi::node_element;) {
    pugi::xml_node after = next.next_sibling();
    parent.remove_child(next);
    next = after;
  }
  parent.remove_child(n);
}

std::vector<Node> descendants(Node el, std::string_view local, bool include_self) {
  std::vector<Node> out;
  if (!el) return out;
  const Tree& tree = Tree::of(el);
  const uint32_t from = Tree::at(el) + (include_self ? 0 : 1);
  const uint32_t end = tree.elements_[Tree::at(el)].end;
  for (uint32_t i = from; i < end; ++i) {
    if (tree.elements_[i].name() == local) out.push_back(tree.node(i));
  }
  return out;
}

std::optional<std::string> attr(Node el, const char* name) {
  pugi::xml_attribute a = el.raw().attribute(name);
  if (!a) return std::nullopt;
  return std::string(a.value());
}

std::string attr_or_empty(Node el, const char* name) { return el.raw().attribute(name).value(); }

std::string_view attr_view(Node el, const char* name) { return el.raw().attribute(name).value(); }

}  // namespace lorvex::xml
