/*
 * Tests for the framing of messages posted into pages: answers are "a<id>:<1|0>\n<json>" and
 * events are "e<name>\n<json>". An envelope longer than the limit is split into pieces headed
 * "p<seq>:<index>:<count>\n". read_piece parses each header strictly, and join checks that the
 * pieces run in order, then puts the envelope back together. The tests check that cuts fall only
 * between UTF-8 characters, that pieces stay within kPieceMax, and that bytes which are not UTF-8
 * still rejoin intact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/envelope.h"

namespace qel::shell {
namespace {

struct Piece {
  std::uint64_t seq = 0;
  std::size_t index = 0;
  std::size_t count = 0;
  std::string text;
};

// Reads "p<seq>:<index>:<count>\n<text>" strictly, as the page does.
Piece read_piece(const std::string& m) {
  // stoull stops at the first ':', and used counts its digits; adding one more skips the
  // separator.
  Piece p;
  EXPECT_EQ(m[0], 'p') << m.substr(0, 40);
  const auto nl = m.find('\n');
  EXPECT_NE(nl, std::string::npos);
  std::size_t at = 1, used = 0;
  p.seq = std::stoull(m.substr(at), &used);
  at += used + 1;
  p.index = std::stoull(m.substr(at), &used);
  at += used + 1;
  // The count must end exactly at the newline, which the next check enforces, so stray bytes in
  // the header fail.
  p.count = std::stoull(m.substr(at, nl - at), &used);
  EXPECT_EQ(at + used, nl);
  p.text = m.substr(nl + 1);
  return p;
}

// Checks the pieces' headers and returns their texts joined.
std::string join(const std::vector<std::string>& messages, std::uint64_t seq) {
  std::string joined;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Piece p = read_piece(messages[i]);
    EXPECT_EQ(p.seq, seq);
    EXPECT_EQ(p.index, i);
    EXPECT_EQ(p.count, messages.size());
    joined += p.text;
  }
  return joined;
}

// A UTF-8 continuation byte has the form 10xxxxxx; any other byte starts a character.
bool starts_character(unsigned char c) { return (c & 0xC0) != 0x80; }

TEST(Envelope, AnswersAndEventsCarryTheirJsonTextAfterOneHeaderLine) {
  // An ok answer is marked 1, a rejection 0; the JSON text follows the newline unchanged.
  EXPECT_EQ(answer_envelope(7, true, R"({"a":"x\ny"})"), "a7:1\n{\"a\":\"x\\ny\"}");
  // The largest uint64 id is written out in full.
  EXPECT_EQ(answer_envelope(18446744073709551615u, false, "\"Command x not allowed by ACL\""),
            "a18446744073709551615:0\n\"Command x not allowed by ACL\"");
  EXPECT_EQ(event_envelope("watch-key", "{\"n\":1}"), "ewatch-key\n{\"n\":1}");
  // An empty payload leaves the header and its newline alone.
  EXPECT_EQ(event_envelope("watch-new", ""), "ewatch-new\n");
}

TEST(Envelope, AMessageThatFitsIsPostedWhole) {
  const std::string env = answer_envelope(1, true, std::string(100, 'x'));
  // A limit equal to the envelope's size still posts it whole; one byte less splits it into two
  // pieces.
  EXPECT_EQ(envelope_messages(env, 3), std::vector<std::string>{env});
  EXPECT_EQ(envelope_messages(env, 3, env.size()), std::vector<std::string>{env});
  EXPECT_EQ(envelope_messages(env, 3, env.size() - 1).size(), 2u);
}

// Characters of one to four bytes, and the ones that must survive the trip into a page: line and
// paragraph separators, a closing script tag, quotes, backslashes and Hangul.
const std::string kMixed = "a\u00e9\ud55c\uae00\U0001F3C0\u2028\u2029</script>\"'\\\n\u00a0z";

TEST(Envelope, PiecesAreCutOnlyBetweenCharactersAndRejoinIntact) {
  std::string text;
  for (int i = 0; i < 9; ++i) text += kMixed;
  const std::string env = event_envelope("watch-new", "\"" + text + "\"");
  // Tiny limits force cuts next to every kind of character, including the four-byte one.
  for (std::size_t max = 1; max <= 9; ++max) {
    SCOPED_TRACE("max " + std::to_string(max));
    const auto messages = envelope_messages(env, 42, max);
    ASSERT_GT(messages.size(), 1u);
    EXPECT_EQ(join(messages, 42), env);
    for (const auto& m : messages) {
      const Piece p = read_piece(m);
      ASSERT_FALSE(p.text.empty());
      EXPECT_TRUE(starts_character(static_cast<unsigned char>(p.text[0])));
      // Longer than the limit only when the piece is one character that does not fit.
      if (p.text.size() > max) {
        // A piece over the limit holds exactly one character of at most four bytes.
        EXPECT_LE(p.text.size(), 4u);
        EXPECT_TRUE(std::all_of(p.text.begin() + 1, p.text.end(),
                                [](char c) { return !starts_character(static_cast<unsigned char>(c)); }));
      }
    }
  }
}

TEST(Envelope, TwentyMegabytesGoInPiecesOfAtMostTheLimitAndRejoinIntact) {
  std::string json = "\"";
  while (json.size() < 20u * 1000 * 1000) json += kMixed;
  json += "\"";
  const std::string env = answer_envelope(99, true, json);
  const auto messages = envelope_messages(env, 5);
  // Every piece but the last is at least kPieceMax - 3 long, since a cut moves back at most three
  // bytes to reach a character start.
  ASSERT_GE(messages.size(), env.size() / kPieceMax);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Piece p = read_piece(messages[i]);
    EXPECT_LE(p.text.size(), kPieceMax);
    if (i + 1 < messages.size()) {
      EXPECT_GE(p.text.size(), kPieceMax - 3) << "piece " << i;
    }
  }
  EXPECT_EQ(join(messages, 5), env);
}

TEST(Envelope, TextThatIsNotUtf8IsStillCutAndRejoined) {
  // With no character starts to cut at, the invalid bytes must still come back byte for byte.
  const std::string env = "e\x80\x80\x80\x80\x80\x80\xff\xfe\n" + std::string("\xe2\x80", 2);
  const auto messages = envelope_messages(env, 0, 2);
  EXPECT_EQ(join(messages, 0), env);
}

}  // namespace
}  // namespace qel::shell
