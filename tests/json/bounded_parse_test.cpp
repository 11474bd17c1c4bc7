/*
 * Checks that the plain and the order-keeping JSON parser accept nesting up to
 * OUTSIDE_JSON_MAX_DEPTH and yield no value for deeper or malformed text. Two builders make input
 * of an exact depth, and one table sends each text through both parsers, so their verdicts must
 * agree. A second test checks that what is accepted keeps its content and, in the ordered form,
 * its member order.
 */
#include "json/bounded_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace sorrelvox {
namespace {

// Depth 2 gives "[[1]]": the inner scalar adds no bracket, so depth is the exact nesting count.
std::string nested_arrays(int depth, std::string_view inner = "1") {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Depth 2 gives {"a":{"a":1}}.
std::string nested_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i)
    text += "{\"a\":";
  text += "1";
  text += std::string(static_cast<std::size_t>(depth), '}');
  return text;
}

struct DepthCase {
  const char* name;
  std::string text;
  bool accepted;
};

TEST(BoundedJsonParse, RefusesNestingBeyondTheLimitAndKeepsEverythingWithinIt) {
  const DepthCase cases[] = {
      {"arrays at the limit", nested_arrays(OUTSIDE_JSON_MAX_DEPTH), true},
      {"arrays one past the limit", nested_arrays(OUTSIDE_JSON_MAX_DEPTH + 1), false},
      {"objects at the limit", nested_objects(OUTSIDE_JSON_MAX_DEPTH), true},
      {"objects one past the limit", nested_objects(OUTSIDE_JSON_MAX_DEPTH + 1), false},
      {"a hostile depth", nested_arrays(120000), false},
      {"a hostile depth inside an object", "{\"bindings\":{\"ptt\":" + nested_arrays(40000) + "}}",
       false},
      {"a deep array left unclosed", std::string(200000, '['), false},
      {"a scalar root", "\"hello\"", true},
      {"not JSON", "{\"text\":", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_outside_json(c.text).has_value(), c.accepted);
    EXPECT_EQ(parse_outside_ordered_json(c.text).has_value(), c.accepted);
  }
}

TEST(BoundedJsonParse, KeepsTheDocumentAndTheMemberOrder) {
  const auto plain = parse_outside_json(R"({"z":[1,{"y":null}],"a":"x"})");
  ASSERT_TRUE(plain);
  // count finds the key even though its value is null, so a dropped null member would show here.
  EXPECT_EQ((*plain)["z"][1].count("y"), 1u);
  EXPECT_EQ((*plain)["a"], "x");

  // "z" comes before "a" on purpose: a parser that sorted its keys would dump "a" first.
  const auto ordered = parse_outside_ordered_json(R"({"z":1,"a":2})");
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered->dump(), R"({"z":1,"a":2})");
}

}  // namespace
}  // namespace sorrelvox
