// A small view over a parsed XML document in the terms the reader uses:
// elements are matched by local name (the part after any namespace prefix), an
// element's own text is the text before its first child element, and its whole
// text joins all text below it in document order.
//
// The document's elements are laid out once, in document order, in a flat
// table (one walk of the pugixml tree); every later question about children or
// descendants is a scan of a contiguous range of that table instead of another
// walk of the tree. No walk here recurses, so a document's depth never grows
// the call stack.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex::xml {

class Tree;

// One element of a Tree; a default-constructed Node is empty (false).
class Node {
 public:
  Node() = default;
  explicit operator bool() const { return tree_ != nullptr; }
  bool operator==(const Node& o) const { return tree_ == o.tree_ && index_ == o.index_; }

  // The pugixml element behind this node.
  pugi::xml_node raw() const;

 private:
  friend class Tree;
  Node(const Tree* tree, uint32_t index) : tree_(tree), index_(index) {}
  const Tree* tree_ = nullptr;
  uint32_t index_ = 0;
};

// The elements of a document (or of one element's subtree) in document order.
// The pugixml document must outlive the Tree and every Node taken from it.
class Tree {
 public:
  // count_first walks the document once more to size the table exactly: for a
  // large document, where growing it by doubling would hold it about twice.
  // Otherwise the table starts with room for expected elements, so that a
  // small document's table is not copied as it grows.
  explicit Tree(pugi::xml_node root, bool count_first = false, std::size_t expected = 0);
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  Node root() const { return elements_.empty() ? Node() : Node(this, 0); }
  // The deepest nesting of elements below the root (the root's children are at 1).
  int max_depth() const { return max_depth_; }

 private:
  friend class Node;
  friend std::string_view local_name(Node el);
  friend Node first_child(Node el, std::string_view local);
  friend Node last_child(Node el, std::string_view local);
  friend std::vector<Node> children(Node el, std::string_view local);
  friend std::vector<Node> child_elements(Node el);
  template <class Fn>
  friend void for_each_child(Node el, std::string_view local, Fn&& fn);
  friend Node first_descendant(Node el, std::string_view local, bool include_self);
  friend bool contains(Node outer, Node inner);
  friend bool has_descendant_named(Node el, std::initializer_list<std::string_view> locals);
  friend std::vector<Node> descendants(Node el, std::string_view local, bool include_self);
  template <class Fn>
  friend void for_each_descendant(Node el, Fn&& fn);

  struct Element {
    pugi::xml_node_struct* node;
    const char* local;   // the local name, inside the document's own memory
    uint32_t local_len;
    uint32_t end;  // the index after this element's last descendant
    std::string_view name() const { return {local, local_len}; }
  };

  static const Tree& of(Node n) { return *n.tree_; }
  static uint32_t at(Node n) { return n.index_; }
  Node node(uint32_t i) const { return Node(this, i); }

  std::vector<Element> elements_;
  int max_depth_ = 0;
};

std::string_view local_name(Node el);
bool is(Node el, std::string_view local);

// The text directly inside el before its first child element.
std::string own_text(Node el);
// All text inside el, at any depth, in document order.
std::string whole_text(Node el);
// whole_text without the text nodes of white space alone, which only lay the
// markup out (a line break before a CDATA section, say).
std::string written_text(Node el);

// The first direct child element with this local name, or an empty node.
Node first_child(Node el, std::string_view local);
// The last direct child element with this local name, or an empty node.
Node last_child(Node el, std::string_view local);
// Direct child elements with this local name, in order.
std::vector<Node> children(Node el, std::string_view local);
// Every direct child element, in order.
std::vector<Node> child_elements(Node el);
// Calls fn for every direct child element with this local name, in order,
// without a list of them (a large sheet has hundreds of thousands).
template <class Fn>
void for_each_child(Node el, std::string_view local, Fn&& fn) {
  if (!el) return;
  const Tree& tree = Tree::of(el);
  const uint32_t end = tree.elements_[Tree::at(el)].end;
  for (uint32_t i = Tree::at(el) + 1; i < end; i = tree.elements_[i].end) {
    if (tree.elements_[i].name() == local) fn(tree.node(i));
  }
}

// Calls fn for every element below el (not el itself) in document order; fn
// returns false to stop the walk.
template <class Fn>
void for_each_descendant(Node el, Fn&& fn) {
  if (!el) return;
  const Tree& tree = Tree::of(el);
  const uint32_t end = tree.elements_[Tree::at(el)].end;
  for (uint32_t i = Tree::at(el) + 1; i < end; ++i) {
    if (!fn(tree.node(i))) return;
  }
}
// The first element below el with this local name (el itself when include_self
// and it matches).
Node first_descendant(Node el, std::string_view local, bool include_self = false);
// Every element below el with this local name, in document order.
std::vector<Node> descendants(Node el, std::string_view local, bool include_self = false);

// Whether inner is outer or lies below it; false when either is empty.
bool contains(Node outer, Node inner);
// Whether any element below el has one of these local names.
bool has_descendant_named(Node el, std::initializer_list<std::string_view> locals);

// Gives the memory of el's subtree, and of the text after it up to the next
// element, back while the reading goes on, for a reader that is done with them
// (a large sheet would otherwise be held twice, as elements and as records).
// Walks still list the elements by name, but nothing may read their text or
// attributes, or the parent's text, again.
void release(Node el);

// Calls fn(name, value) for every attribute of el in document order: one pass
// over them, where a lookup per name would scan them once for each. The value
// (a C string) stays valid as long as the document.
template <class Fn>
void for_each_attribute(Node el, Fn&& fn) {
  for (pugi::xml_attribute a = el.raw().first_attribute(); a; a = a.next_attribute()) {
    fn(std::string_view(a.name()), a.value());
  }
}

// An attribute's value, nullopt when the attribute is missing.
std::optional<std::string> attr(Node el, const char* name);
// An attribute's value, empty text when missing.
std::string attr_or_empty(Node el, const char* name);
// An attribute's value without a copy, empty when missing; valid as long as the document.
std::string_view attr_view(Node el, const char* name);

}  // namespace lorvex::xml
