// The command dispatcher: the one handler of every page request for a program command.
//
// dispatch(ctx, name, args, answer) looks the name up among the 30 commands (exact bytes; no
// trimming, case folding or prefixes). Unknown: answers nothing and returns false. Known:
// returns true, and
//   - a synchronous command reads its arguments in table order (the first failing one is
//     answered as the argument error and nothing runs), runs on the calling (main) thread and
//     has answered when dispatch returns;
//   - an asynchronous command is moved into a task on the pool for blocking work at once; the
//     task reads the arguments, runs, and answers from there (through the main loop).
// `answer` is called exactly once for a known command: with the value or the error sentence.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_context.h"
#include "common/command.h"

namespace qel {

namespace shell {
class App;
struct Request;
}  // namespace shell

using Answer = std::function<void(const CommandResult&)>;

bool dispatch(std::shared_ptr<AppContext> ctx, std::string_view name, const json& args, Answer answer);

// The 30 names, in table order.
std::vector<std::string_view> command_names();
bool is_async_command(std::string_view name);

// The shell's command handler: dispatch() with the request's window as the caller and its
// reply channel as the answer.
bool dispatch_command(shell::App& app, shell::Request request);

// The application seen from the window `window`, for commands and native handlers.
std::shared_ptr<AppContext> app_context(shell::App& app, std::string window);

}  // namespace qel
