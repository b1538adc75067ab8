// qel-bridge-form: the page bridge's script and the native side's messages, as the shell makes
// them, for the bridge tests in a browser.
//
//   qel-bridge-form script <webkit|webview2> <key> [<origin>]
//       prints the bridge script of that form for the key (the WebView2 form for the origin,
//       by default the application origin)
//   qel-bridge-form messages <seq>
//       reads {"answer": [id, ok, "json text"]} or {"event": ["name", "json text"]} on stdin and
//       prints the messages to post for it, a JSON array of strings
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/bridge_script.h"
#include "shell/envelope.h"

namespace {

int usage() {
  std::fputs("usage: qel-bridge-form script <webkit|webview2> <key> [<origin>]\n"
             "       qel-bridge-form messages <seq>  < request.json\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qel::shell;
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "script" && (argc == 4 || argc == 5)) {
    const std::string_view form = argv[2];
    if (form != "webkit" && form != "webview2") return usage();
    const std::string s = bridge_script(argv[3], form == "webkit" ? BridgeForm::webkit : BridgeForm::webview2,
                                        argc == 5 ? std::string_view(argv[4]) : kOrigin);
    std::fwrite(s.data(), 1, s.size(), stdout);
    return 0;
  }
  if (mode == "messages" && argc == 3) {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const auto request = nlohmann::json::parse(input);
    std::string envelope;
    if (request.contains("answer")) {
      const auto& a = request["answer"];
      envelope = answer_envelope(a[0].get<std::uint64_t>(), a[1].get<bool>(), a[2].get<std::string>());
    } else {
      const auto& e = request["event"];
      envelope = event_envelope(e[0].get<std::string>(), e[1].get<std::string>());
    }
    std::cout << nlohmann::json(envelope_messages(std::move(envelope), std::stoull(argv[2]))).dump();
    return 0;
  }
  return usage();
}
