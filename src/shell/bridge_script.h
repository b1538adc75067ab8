// The page side of the bridge: the script placed at document start in every page, in the form the
// system's web view needs. Both forms give the page the same `__SHELL__`; they differ only in how
// requests leave the page and how answers and events come back.
#pragma once
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace qel::shell {

// The name of the script message channel and of the page's internal answer object (WebKit form).
inline constexpr std::string_view kChannel = "__shell_ipc__";
inline constexpr std::string_view kInternal = "__SHELL_INTERNAL__";

enum class BridgeForm {
  // Requests posted to window.webkit.messageHandlers.<kChannel>; answers and events come in as
  // calls of window.<kInternal>.answer(id, ok, text) and .deliver(name, text).
  webkit,
  // Requests posted through window.chrome.webview; answers and events come in as message events
  // carrying envelopes (shell/envelope.h). Installs itself only in the top frame of `origin`.
  webview2,
};

// `origin` is the one origin whose pages get the WebView2 form; tests serve pages from another.
std::string bridge_script(std::string_view key, BridgeForm form, std::string_view origin = kOrigin);

}  // namespace qel::shell
