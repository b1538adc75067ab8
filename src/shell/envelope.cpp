#include "shell/envelope.h"

namespace qel::shell {
namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of a piece starting at `from`: at most `max` bytes on, moved back to the start of the
// character it would cut. A character longer than `max` goes whole into its piece. Text that is
// not UTF-8 (a run of more than three continuation bytes) is cut where the limit falls.
std::size_t piece_end(std::string_view text, std::size_t from, std::size_t max) {
  std::size_t end = from + max;
  if (end >= text.size()) return text.size();
  std::size_t cut = end;
  while (cut > from && end - cut < 3 && continuation(text[cut])) --cut;
  if (!continuation(text[cut]) && cut > from) return cut;
  if (continuation(text[cut])) return end;  // not UTF-8 here; any cut is as good
  // The character at `from` is longer than the limit: take it whole.
  cut = from + 1;
  while (cut < text.size() && continuation(text[cut])) ++cut;
  return cut;
}

}  // namespace

std::string answer_envelope(std::uint64_t id, bool ok, std::string_view json_text) {
  std::string out = "a" + std::to_string(id) + (ok ? ":1\n" : ":0\n");
  out.append(json_text);
  return out;
}

std::string event_envelope(std::string_view name, std::string_view json_text) {
  std::string out;
  out.reserve(name.size() + json_text.size() + 2);
  out.append("e").append(name).append("\n").append(json_text);
  return out;
}

std::vector<std::string> envelope_messages(std::string envelope, std::uint64_t seq, std::size_t max) {
  std::vector<std::string> out;
  if (max == 0) max = 1;
  if (envelope.size() <= max) {
    out.push_back(std::move(envelope));
    return out;
  }
  const std::string_view text = envelope;
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = piece_end(text, at, max);
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  const std::string head = "p" + std::to_string(seq) + ":";
  const std::string count = ":" + std::to_string(pieces.size()) + "\n";
  out.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string m = head + std::to_string(i) + count;
    m.append(pieces[i]);
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace qel::shell
