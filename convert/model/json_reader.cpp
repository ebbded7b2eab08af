// Reading outside JSON into insertion-ordered values, with a bound on nesting.

#include "convert/model/json_reader.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace lorvex {

namespace {

// Builds the value as the parser meets the text. An insertion-ordered object
// looks for every key it is given among those it holds, which makes a map of
// many entries quadratic to read; here each open object keeps an index of its
// keys instead.
class OrderedReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit OrderedReader(int max_depth) : max_depth_(max_depth) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    error_byte_ = position;
    return false;
  }

  Json& result() { return root_; }
  const std::string& error() const { return error_; }
  std::size_t error_byte() const { return error_byte_; }
  bool too_deep() const { return too_deep_; }

 private:
  struct Open {
    Json* value;
    std::unordered_map<std::string, std::size_t> keys;  // objects only
  };

  // Places v where the reader stands; the place, for a container to fill.
  Json* place(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Open& top = open_.back();
    if (top.value->is_array()) {
      auto& items = top.value->get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    auto& entries = top.value->get_ref<Json::object_t&>();
    auto [at, added] = top.keys.emplace(key_, entries.size());
    if (added) {
      entries.emplace_back(key_, std::move(v));
    } else {
      entries.begin()[at->second].second = std::move(v);
    }
    return &entries.begin()[at->second].second;
  }
  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& v) {
    if (static_cast<int>(open_.size()) >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    open_.push_back({place(std::move(v)), {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  int max_depth_;
  Json root_;
  std::vector<Open> open_;
  std::string key_;
  std::string error_;
  std::size_t error_byte_ = 0;
  bool too_deep_ = false;
};

}  // namespace

Json read_json(std::string_view text, int max_depth) {
  OrderedReader reader(max_depth);
  const bool read = Json::sax_parse(text, &reader);
  if (reader.too_deep()) {
    throw JsonReadError("nested deeper than " + std::to_string(max_depth) + " levels", true, 0);
  }
  if (!read) throw JsonReadError(reader.error(), false, reader.error_byte());
  return std::move(reader.result());
}

}  // namespace lorvex
