// Answers and events to a WebView2 page: each goes as a posted string message, an envelope of
// the JSON text that the page reads with JSON.parse (long ones in pieces).
#include "shell/envelope.h"
#include "shell/win32/impl.h"

namespace qel::shell {

void send_answer(Core& core, std::uint64_t window_id, std::uint64_t generation, std::uint64_t call_id, bool ok,
                 std::string json_text) {
  WindowRec* w = impl_of(core).find_id(window_id);
  if (!w || w->generation != generation || !w->view) return;  // the window or the page that asked is gone
  w->view->post(answer_envelope(call_id, ok, json_text));
}

bool send_event(Core& core, std::string_view label, std::string_view name, std::string payload_json) {
  WindowRec* w = impl_of(core).find(label);
  if (!w) return false;
  if (w->view) w->view->post(event_envelope(name, payload_json));
  return true;
}

}  // namespace qel::shell
