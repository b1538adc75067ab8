/*
 * Tests the game.cfg text helpers on raw bytes. get_cfg_value reads the value between the first
 * <key> and the next </key>. set_cfg_value replaces that value and keeps every other byte.
 * accepts_cfg_value checks a key's allowed values. interrupted_cfg_write decides whether the
 * current file could be what an interrupted rewrite from old to next left behind.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tune/cfg.h"
#include "tune/writes.h"

namespace qel::tune {
namespace {

struct GetCase {
  const char* name;
  std::string text;
  std::optional<std::string> want;
};

TEST(CfgText, ReadsTheValueBetweenTheFirstTagPair) {
  // Values are trimmed of ASCII and Unicode blanks. A close tag before the first open tag is
  // skipped, because the close tag is searched for only after the open tag. Invalid UTF-8 inside
  // the value becomes the replacement character, while invalid bytes elsewhere do not matter.
  const GetCase cases[] = {
      {"plain", "<a>1</a><fpstype>2</fpstype>", "2"},
      {"blanks around", "<fpstype> \t3\r\n </fpstype>", "3"},
      {"unicode blanks", "<fpstype>\xE3\x80\x80" "1\xC2\xA0</fpstype>", "1"},
      {"empty", "<fpstype></fpstype>", ""},
      {"only blanks", "<fpstype>   </fpstype>", ""},
      {"no open tag", "fpstype 1 </fpstype>", std::nullopt},
      {"no close tag", "<fpstype>1", std::nullopt},
      {"close before open", "</fpstype><fpstype>1", std::nullopt},
      {"close before open, then a pair", "</fpstype>x<fpstype>1</fpstype>", "1"},
      {"second occurrence ignored", "<fpstype>1</fpstype><fpstype>2</fpstype>", "1"},
      {"letter case matters", "<FPSTYPE>1</FPSTYPE>", std::nullopt},
      {"not UTF-8 elsewhere", "\xFF\xFE<x>\xC3</x><fpstype>0</fpstype>\x80", "0"},
      {"not UTF-8 inside", "<fpstype>\xE0" "1</fpstype>", "\xEF\xBF\xBD" "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_cfg_value(c.text, "fpstype"), c.want) << c.name;
  }
}

TEST(CfgText, ReplacesBetweenTheTagsAndKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> want;
  };
  // Any blanks around the old value are replaced along with it. Without a complete pair the answer
  // is nullopt, and the text is left unchanged.
  const Case cases[] = {
      {"plain", "<fpstype>1</fpstype>", "<fpstype>3</fpstype>"},
      {"blanks go with the value", "a<fpstype> 1 </fpstype>b", "a<fpstype>3</fpstype>b"},
      {"empty value", "<fpstype></fpstype>", "<fpstype>3</fpstype>"},
      {"only the first pair", "<fpstype>1</fpstype><fpstype>2</fpstype>", "<fpstype>3</fpstype><fpstype>2</fpstype>"},
      {"close before open", "</fpstype><fpstype>1</fpstype>", "</fpstype><fpstype>3</fpstype>"},
      {"missing close", "<fpstype>1", std::nullopt},
      {"missing open", "1</fpstype>", std::nullopt},
      {"non-UTF-8 bytes kept", "\xFF<n>\xC0\xC1</n>\r\n<fpstype>1</fpstype>\xFE",
       "\xFF<n>\xC0\xC1</n>\r\n<fpstype>3</fpstype>\xFE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set_cfg_value(c.text, "fpstype", "3"), c.want) << c.name;
  }
}

TEST(CfgText, AcceptedValues) {
  // Keys and values are compared with letter case. fpstype takes 0 and 3 but not 4, a leading
  // zero, an empty value or text, and unknown keys accept nothing.
  EXPECT_TRUE(accepts_cfg_value("fpstype", "0"));
  EXPECT_TRUE(accepts_cfg_value("fpstype", "3"));
  EXPECT_TRUE(accepts_cfg_value("windowmode", "false"));
  for (const char* bad : {"4", "01", "", "true"}) EXPECT_FALSE(accepts_cfg_value("fpstype", bad)) << bad;
  for (const char* bad : {"True", "1", "", " true"}) EXPECT_FALSE(accepts_cfg_value("windowmode", bad)) << bad;
  EXPECT_FALSE(accepts_cfg_value("FPSTYPE", "1"));
  EXPECT_FALSE(accepts_cfg_value("resolution", "true"));
}

// What an interrupted rewrite of game.cfg can leave, and so what the pending write may still
// be carried out over; anything else was written later (by the game) and is left alone.
TEST(CfgText, WhatAnInterruptedRewriteCanLeave) {
  using namespace std::string_literals;
  // The file counts as ours when it is a beginning of next followed by the rest of old from that
  // point, with optional zero bytes where the file was extended, or when it is empty. For example,
  // "<a>1</a><b>n" plus "rue</b>" is accepted, but "<a>1</a><b>f" against shorter is not a
  // beginning of shorter.
  const std::string old = "<a>1</a><b>true</b>", longer = "<a>1</a><b>false</b>", shorter = "<a>1</a><b>no</b>";
  struct Case {
    const char* why;
    std::string now, next;
    bool ours;
  };
  const std::vector<Case> cases = {
      {"the old content", old, longer, true},
      {"the new content", longer, longer, true},
      {"emptied", "", longer, true},
      {"a beginning of the new content", "<a>1</a><b>f", longer, true},
      {"extended first, nothing written yet", old + "\0"s, longer, true},
      {"extended, written part way over the old", "<a>1</a><b>faue</b>\0"s, longer, true},
      {"shorter: written whole, not yet cut", "<a>1</a><b>no</b>b>", shorter, true},
      {"shorter: written part way", "<a>1</a><b>nrue</b>", shorter, true},
      {"the game's own newer file", "<a>2</a><b>true</b>", longer, false},
      {"a newer file of the new length", "<a>3</a><b>false</b>", longer, false},
      {"the new content with more after it", longer + "x", longer, false},
      {"old content with something but zeros past its end", old + "x", longer, false},
      {"the new content over the old, cut elsewhere", "<a>1</a><b>f", shorter, false},
  };
  for (const auto& c : cases) EXPECT_EQ(interrupted_cfg_write(c.now, old, c.next), c.ours) << c.why;
}

}  // namespace
}  // namespace qel::tune
