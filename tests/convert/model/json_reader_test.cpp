// Tests: outside JSON read with a bound on its nesting.

#include "convert/model/json_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace lorvex {
namespace {

// Checks read_json against a nesting bound, on broken text and on repeated keys. A JsonReadError
// tells the two refusals apart: too_deep for nesting past the bound, otherwise byte for the place
// where parsing stopped.
std::string nested(int levels, const std::string& inner = "1") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(ReadJson, RefusesTheFirstContainerPastTheBound) {
  EXPECT_EQ(read_json(nested(3), 3).dump(), "[[[1]]]");
  EXPECT_EQ(read_json("{\"a\": {\"b\": {}}}", 3).dump(), R"({"a":{"b":{}}})");
  // With a bound of 3, the mixed text fails at its innermost array: object, array, object, array
  // makes four levels.
  for (const std::string& text : {nested(4), std::string("{\"a\": [{\"b\": []}]}"), nested(200000)}) {
    SCOPED_TRACE(text.substr(0, 20));
    try {
      read_json(text, 3);
      ADD_FAILURE() << "read";
    } catch (const JsonReadError& e) {
      EXPECT_TRUE(e.too_deep());
    }
  }
}

TEST(ReadJson, TextThatIsNotJsonSaysWhereItStops) {
  // Bytes count from 1. The first text has 7 bytes and ends too early, so the stop is at 8, one
  // past the end; empty text stops at 1 for the same reason.
  const struct {
    const char* text;
    std::size_t byte;
  } cases[] = {{"{\"a\": 1", 8}, {"[1,]", 4}, {"", 1}, {"{\"a\": 1} x", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      read_json(c.text, 64);
      ADD_FAILURE() << "read";
    } catch (const JsonReadError& e) {
      EXPECT_FALSE(e.too_deep());
      EXPECT_EQ(e.byte(), c.byte);
      EXPECT_NE(std::string(e.what()).find("parse error"), std::string::npos) << e.what();
    }
  }
}

TEST(ReadJson, ARepeatedKeyTakesTheLastValueInTheFirstPlace) {
  EXPECT_EQ(read_json(R"({"b": 1, "a": {"x": 1}, "b": 2, "c": [1, "t", null, true, 2.5]})", 8).dump(),
            R"({"b":2,"a":{"x":1},"c":[1,"t",null,true,2.5]})");
}

}  // namespace
}  // namespace lorvex
