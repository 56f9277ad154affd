/*
 * Runs a table of texts through forms::ParseWholeNumber, with its bool and output folded into one
 * optional, to pin down which are taken as 32-bit numbers.
 */
#include "forms/speed.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

std::optional<int32_t> Parse(std::string_view text) {
  // No case expects this value, so success reported without a stored number would show.
  int32_t value = -12345;
  if (!forms::ParseWholeNumber(text, &value)) return std::nullopt;
  return value;
}

TEST(ParseWholeNumber, AcceptsWhatTheRunTimeAccepts) {
  struct Case {
    const char* text;
    // Empty means refused: "$80000000" must fail, not wrap round to INT32_MIN.
    std::optional<int32_t> value;
  } cases[] = {
      {"5", 5},
      {" 5", 5},
      {"   42", 42},
      {"+7", 7},
      {"-3", -3},
      {"07", 7},
      {"$1F", 31},
      {"$ff", 255},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"5 ", {}},
      {"", {}},
      {"  ", {}},
      {"-", {}},
      {"$", {}},
      {"X1", {}},
      {"1X", {}},
      {"1 2", {}},
      {"+-1", {}},
      {"- 1", {}},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"$80000000", {}},
      {"$G", {}},
      {"1.5", {}},
      {"99999999999999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
