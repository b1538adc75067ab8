// Process entry.
//
// run_program(args) (args: the command line, program path first):
//   - second argument exactly "--grant": the grant run; answers grant_mode's code, nothing else
//     starts;
//   - otherwise any argument exactly "--tray" starts hidden in the tray; every other argument
//     is ignored;
//   - assembles the shell (file dialog, global shortcuts, dispatch_command, init_shell,
//     handle_window_event, in this order), builds the manifest on a thread with an 8 MiB stack
//     and runs the event loop; answers its exit code.
// Failures of start-up answer 101 after one line on stderr: "unable to create thread with 8MiB
// stack: <error>", "failed to create the application manifest: <what>", or
// "error while running QEL helper: <the shell's reason>". On Windows the same line is also shown
// in a message box (see shell::show_startup_failure).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "shell/shell.h"

namespace qel {

inline constexpr std::size_t kManifestStack = 8 * 1024 * 1024;

int run_program(const std::vector<std::string>& args);

// Runs `build` on a new thread whose stack is kManifestStack bytes and waits for it. Answers
// its result, or the line to report when the thread could not be started or `build` threw.
std::expected<AppManifest, std::string> build_on_manifest_thread(std::function<AppManifest()> build);

// What the shell is configured with, from the manifest. The asset protocol answers through
// answer_asset_request() with nonces from `nonce`.
shell::Config shell_config(const AppManifest& manifest, NonceSource nonce);

// A nonce from the system's random source.
std::uint64_t random_nonce();

}  // namespace qel
