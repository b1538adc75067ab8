#include <gtest/gtest.h>

#include <set>

#include "shell/shell.h"
#include "shell/z85.h"

namespace qel::shell {
namespace {

TEST(Z85, EncodesTheReferenceVectorAndRoundTrips) {
  const std::vector<std::uint8_t> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), hello);

  std::vector<std::uint8_t> all(16);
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
  EXPECT_FALSE(z85_encode(std::vector<std::uint8_t>(3)));
  EXPECT_FALSE(z85_decode("Hell"));
  EXPECT_FALSE(z85_decode("Hell\""));
  EXPECT_FALSE(z85_decode("%%%%%"));  // above 2^32 - 1
}

TEST(Accelerator, IdDependsOnlyOnModifiersAndKey) {
  const auto a = parse_accelerator("ctrl+alt+KeyP");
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
  EXPECT_EQ(ids.size(), std::size(rows));
}

TEST(Accelerator, RefusesMalformedText) {
  for (const char* bad : {"", "ctrl+", "+KeyP", "ctrl++KeyP", "ctrl+alt", "ctrl+KeyP+KeyQ", "KeyP+ctrl",
                          "hyper+KeyP", "ctrl+Key", "ctrl+keyp"}) {
    EXPECT_FALSE(parse_accelerator(bad)) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace qel::shell
