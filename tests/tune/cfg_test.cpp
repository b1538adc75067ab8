#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tune/cfg.h"

namespace qel::tune {
namespace {

struct GetCase {
  const char* name;
  std::string text;
  std::optional<std::string> want;
};

TEST(CfgText, ReadsTheValueBetweenTheFirstTagPair) {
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
  EXPECT_TRUE(accepts_cfg_value("fpstype", "0"));
  EXPECT_TRUE(accepts_cfg_value("fpstype", "3"));
  EXPECT_TRUE(accepts_cfg_value("windowmode", "false"));
  for (const char* bad : {"4", "01", "", "true"}) EXPECT_FALSE(accepts_cfg_value("fpstype", bad)) << bad;
  for (const char* bad : {"True", "1", "", " true"}) EXPECT_FALSE(accepts_cfg_value("windowmode", bad)) << bad;
  EXPECT_FALSE(accepts_cfg_value("FPSTYPE", "1"));
  EXPECT_FALSE(accepts_cfg_value("resolution", "true"));
}

}  // namespace
}  // namespace qel::tune
