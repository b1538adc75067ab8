// Answers and events to a WebKit page: the JSON text is handed over as a string argument of a
// function called in the page, which reads it with JSON.parse.
#include "shell/gtk/impl.h"

namespace qel::shell {
namespace {

// A text handed to the page as a string argument. The bytes are lent to the variant, not copied;
// they are valid UTF-8 without NUL (JSON text from the writer, or a name made valid).
GVariant* text_variant(std::string text) {
  auto* held = new std::string(std::move(text));
  return g_variant_new_from_data(G_VARIANT_TYPE_STRING, held->c_str(), held->size() + 1, TRUE,
                                 [](gpointer p) { delete static_cast<std::string*>(p); }, held);
}

// Calls `body` in the page's world with the named arguments as its local variables. Nothing of
// what is handed over becomes script source, whatever characters it holds.
void call_page(WebKitWebView* view, std::string_view body, GVariantBuilder* args) {
  webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()),
                                                 g_variant_builder_end(args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

}  // namespace

void send_answer(Core& core, std::uint64_t window_id, std::uint64_t generation, std::uint64_t call_id, bool ok,
                 std::string json_text) {
  App::Impl& impl = impl_of(core);
  WindowRec* w = impl.find_id(window_id);
  if (!w || w->generation != generation) return;  // the window or the page that asked is gone
  if (impl.test_channel && impl.answer_test_request(call_id, ok, json_text)) return;
  static const std::string resolve = "window." + std::string(kInternal) + ".answer(id, true, text);";
  static const std::string reject = "window." + std::string(kInternal) + ".answer(id, false, text);";
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(static_cast<double>(call_id)));
  g_variant_builder_add(&args, "{sv}", "text", text_variant(std::move(json_text)));
  call_page(w->view, ok ? resolve : reject, &args);
}

bool send_event(Core& core, std::string_view label, std::string_view name, std::string payload_json) {
  WindowRec* w = impl_of(core).find(label);
  if (!w) return false;
  static const std::string body = "const s = window." + std::string(kInternal) + "; if (s) s.deliver(name, text);";
  gchar* valid_name = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_take_string(valid_name));
  g_variant_builder_add(&args, "{sv}", "text", text_variant(std::move(payload_json)));
  call_page(w->view, body, &args);
  return true;
}

}  // namespace qel::shell
