// Messages from the native side to a page where the web view carries strings only (Windows):
// every answer and event is one string, its JSON text after a one-line header, and the page
// reads it with the JSON parser it captured before any page script ran. JSON text never becomes
// script.
//
//   answer:  "a" <call id> ":" ("1" resolved | "0" rejected) "\n" <JSON text>
//   event:   "e" <event name> "\n" <JSON text of the payload>
//   piece:   "p" <seq> ":" <index from 0> ":" <count> "\n" <piece of an envelope>
//
// An envelope longer than the piece limit (in UTF-8 bytes) is posted as its pieces, each cut at a
// code-point boundary so that no piece splits a character (nor, once the text is UTF-16, a
// surrogate pair). The page joins the pieces of one seq in index order once all have arrived and
// handles the joined text as one envelope; seq grows with every envelope sent in pieces to a page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::shell {

inline constexpr std::size_t kPieceMax = 1 << 20;

std::string answer_envelope(std::uint64_t id, bool ok, std::string_view json_text);
std::string event_envelope(std::string_view name, std::string_view json_text);

// The messages to post for one envelope: itself when it fits, else its pieces, each holding at
// most `max` bytes of the envelope (more only when `max` is shorter than one character).
std::vector<std::string> envelope_messages(std::string envelope, std::uint64_t seq,
                                           std::size_t max = kPieceMax);

}  // namespace qel::shell
