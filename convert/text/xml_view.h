// A small view over pugixml trees in the terms the reader uses: elements are
// matched by local name (the part after any namespace prefix), an element's own
// text is the text before its first child element, and its whole text joins all
// text below it in document order. Every walk here is iterative, so the depth
// of a document never grows the call stack.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex::xml {

using Node = pugi::xml_node;

std::string_view local_name(Node el);
bool is(Node el, std::string_view local);

// The text directly inside el before its first child element.
std::string own_text(Node el);
// All text inside el, at any depth, in document order.
std::string whole_text(Node el);

// The first direct child element with this local name, or an empty node.
Node first_child(Node el, std::string_view local);
// The last direct child element with this local name, or an empty node.
Node last_child(Node el, std::string_view local);
// Direct child elements with this local name, in order.
std::vector<Node> children(Node el, std::string_view local);
// Every direct child element, in order.
std::vector<Node> child_elements(Node el);

// Calls fn for every element below el (not el itself) in document order; fn
// returns false to stop the walk.
void for_each_descendant(Node el, const std::function<bool(Node)>& fn);
// The first element below el with this local name (el itself when include_self
// and it matches).
Node first_descendant(Node el, std::string_view local, bool include_self = false);
// Every element below el with this local name, in document order.
std::vector<Node> descendants(Node el, std::string_view local, bool include_self = false);

// An attribute's value, nullopt when the attribute is missing.
std::optional<std::string> attr(Node el, const char* name);
// An attribute's value, empty text when missing.
std::string attr_or_empty(Node el, const char* name);

}  // namespace lorvex::xml
