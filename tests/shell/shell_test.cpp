/*
 * Unit tests for three pure helpers: the Z85 key codec, the request reader's nesting bound, and
 * accelerator parsing. Z85 turns every 4 bytes into 5 characters and refuses lengths or characters
 * that do not fit. read_request_text counts nesting over the whole request, names the top-level
 * key under which the bound was passed, and still reads the rest. parse_accelerator gives an id
 * that depends only on the set of modifiers and the key code.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/request_text.h"
#include "shell/shell.h"
#include "shell/z85.h"

namespace qel::shell {
namespace {

TEST(Z85, EncodesTheReferenceVectorAndRoundTrips) {
  // 8 bytes encode to 10 characters, 5 for every 4.
  const std::vector<std::uint8_t> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), hello);

  std::vector<std::uint8_t> all(16);
  // i * 17 + 255 wraps modulo 256: i = 0 gives 255, i = 1 gives 16.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 17 + 255);
  const auto key = z85_encode(all);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 20u);
  EXPECT_EQ(z85_decode(*key), all);
  // The key goes into script and JSON text unescaped: no quote or backslash can appear.
  EXPECT_EQ(key->find_first_of("\"'\\`"), std::string::npos);
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>(4, 0xFF)), "%nSc0");
}

TEST(Z85, RefusesBadInput) {
  // A byte count that is not a multiple of 4 is refused; on decode, a length that is not a
  // multiple of 5 is refused.
  EXPECT_FALSE(z85_encode(std::vector<std::uint8_t>(3)));
  EXPECT_FALSE(z85_decode("Hell"));
  // A quote is outside the alphabet, so decoding fails.
  EXPECT_FALSE(z85_decode("Hell\""));
  EXPECT_FALSE(z85_decode("%%%%%"));  // above 2^32 - 1
}

std::string nested(int levels, std::string_view inner = "0") {
  return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(levels), ']');
}

// Nesting is counted over the whole request (the request object is level 1, "args" level 2);
// past 512 levels the container is skipped as it is read, and the rest of the request stays.
TEST(RequestText, NestingPastTheBoundIsNamedNotBuilt) {
  // The request is level 1 and args level 2, so 510 arrays under x reach level 512 and pass; 511
  // go past the bound and name "x", while "y" is still read.
  struct Case {
    std::string args;
    std::optional<std::string> too_deep;
  } cases[] = {
      {R"({"a":1,"x":)" + nested(510) + "}", std::nullopt},
      {R"({"a":1,"x":)" + nested(511) + R"(,"y":2})", "x"},
      {R"({"a":{"b":1},"src":{"kind":)" + nested(100000) + "}}", "src"},
      {nested(100000), "args"},
      {"[" + nested(100000) + R"(,{"k":1}])", "args"},
  };
  for (const auto& c : cases) {
    const std::string text = R"({"key":"K","id":7,"args":)" + c.args + R"(,"cmd":"drive_list"})";
    const auto read = read_request_text(text);
    ASSERT_TRUE(read) << c.args.substr(0, 40);
    EXPECT_EQ(read->too_deep, c.too_deep) << c.args.substr(0, 40);
    EXPECT_EQ(read->value["id"], 7);
    EXPECT_EQ(read->value["cmd"], "drive_list");
  }
  // Deep nesting outside args is named by its own key, here "pad".
  const auto outside = read_request_text(R"({"key":"K","pad":)" + nested(100000) + R"(,"id":1,"args":{}})");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->too_deep, "pad");
  // Dropping one '[' leaves an extra ']', so the text is malformed and refused.
  EXPECT_FALSE(read_request_text(R"({"key":"K","args":)" + nested(100000).substr(1)));
  // A second value after the first makes the request text invalid.
  EXPECT_FALSE(read_request_text("{} {}"));
}

TEST(Accelerator, IdDependsOnlyOnModifiersAndKey) {
  const auto a = parse_accelerator("ctrl+alt+KeyP");
  // "Control" is accepted for ctrl, modifier order does not matter, and a single lower-case letter
  // becomes the code KeyP.
  const auto b = parse_accelerator("Alt+Control+p");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, b->id);
  EXPECT_EQ(a->code, "KeyP");
  EXPECT_EQ(a->modifiers, std::uint32_t{kCtrl | kAlt});

  const char* rows[] = {"ctrl+alt+KeyP",        "ctrl+alt+Comma",       "ctrl+alt+Period",
                        "ctrl+alt+shift+Comma", "ctrl+alt+shift+Period", "ctrl+alt+BracketLeft",
                        "ctrl+alt+BracketRight", "ctrl+alt+KeyG",        "ctrl+alt+KeyS",
                        "ctrl+alt+Digit0"};
  std::set<std::uint32_t> ids;
  for (const char* r : rows) {
    const auto acc = parse_accelerator(r);
    ASSERT_TRUE(acc) << r;
    ids.insert(acc->id);
  }
  // Ten different shortcuts must give ten different ids.
  EXPECT_EQ(ids.size(), std::size(rows));
}

TEST(Accelerator, RefusesMalformedText) {
  // "ctrl+keyp" fails even though "p" is accepted, so code names must match their case exactly.
  for (const char* bad : {"", "ctrl+", "+KeyP", "ctrl++KeyP", "ctrl+alt", "ctrl+KeyP+KeyQ", "KeyP+ctrl",
                          "hyper+KeyP", "ctrl+Key", "ctrl+keyp"}) {
    EXPECT_FALSE(parse_accelerator(bad)) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace qel::shell
