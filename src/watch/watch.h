// The watch window's native half: where a replay to watch comes from, the slot that holds the
// replay last opened, the window itself, and the ten global shortcuts that drive its clock.
//
//   watch_recent()            [ReplayEntry] of the replay folder, newest first, at most 60
//   watch_take()              {name, b64} of the replay in the slot (the slot keeps it)
//   fetch_watch_replay(src)   the replay a source names, or its sentence (blocking; no state)
//   store_watch_replay(r)     puts a fetched replay into the slot, replacing the one before
//   show_watch_window(app)    brings the watch window forward and tells it (watch-new), or
//                             creates it; main thread
//   watch_open(src)           the blocking half of the command: fetch, then store; {name}
//   watch_pin(app, on)        always-on-top of the watch window; null
//   watch_keys(app, on)       {on, failed}: unregisters every shortcut, then registers the ten
//   send_watch_key(app, id)   sends the action of the pressed shortcut to the watch window
//   on_global_shortcut(...)   the one handler of every shortcut: presses go to send_watch_key
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_context.h"
#include "common/command.h"

namespace qel::watch {

using Bytes = std::vector<std::uint8_t>;

// Where a replay to watch comes from, as the watch tab describes it.
struct WatchSrc {
  enum class Kind { Local, Path, Drive } kind = Kind::Local;
  std::string name;  // Local: a file name in the replay folder; Drive: the Drive file's name
  std::string path;  // Path: any file the player picked
  std::string id;    // Drive: the file's identifier
  std::string hash;  // Drive: the content hash Drive holds, empty for no check
};

// The replay handed to the watch window: the title it shows and the whole file.
struct WatchReplay {
  std::string name;
  Bytes bytes;
};

inline constexpr std::string_view kSlotBroken = "같이 보기 자리가 깨졌습니다.";
inline constexpr std::string_view kSlotEmpty = "도우미 창의 「같이 보기」 탭에서 리플레이를 고르세요.";
inline constexpr std::string_view kNotReplay = "리플레이 파일이 아닙니다(게임이 만든 .rep 가 아닙니다).";
inline constexpr std::string_view kNoWindow = "같이 보기 창이 없습니다.";
inline constexpr std::string_view kOpenFailed = "같이 보기 창을 열지 못했습니다: ";
inline constexpr std::string_view kBadDriveId = "드라이브 파일 번호가 이상합니다.";
inline constexpr std::size_t kRecentMax = 60;

CommandResult watch_recent();
CommandResult watch_take();

std::expected<WatchReplay, std::string> fetch_watch_replay(const WatchSrc& src);
Status store_watch_replay(WatchReplay replay);
CommandResult show_watch_window(AppContext& app, ordered_json answer);
CommandResult watch_open(const WatchSrc& src);
CommandResult watch_pin(AppContext& app, bool on);

// One global shortcut of the watch window: the action sent as `watch-key`, the accelerator
// registered, the label the player reads.
struct WatchKey {
  std::string_view action;
  std::string_view accelerator;
  std::string_view label;
};

inline constexpr std::array<WatchKey, 10> WATCH_KEYS{{
    {"toggle", "ctrl+alt+KeyP", "Ctrl+Alt+P"},
    {"back", "ctrl+alt+Comma", "Ctrl+Alt+,"},
    {"fwd", "ctrl+alt+Period", "Ctrl+Alt+."},
    {"back5", "ctrl+alt+shift+Comma", "Ctrl+Alt+Shift+,"},
    {"fwd5", "ctrl+alt+shift+Period", "Ctrl+Alt+Shift+."},
    {"slower", "ctrl+alt+BracketLeft", "Ctrl+Alt+["},
    {"faster", "ctrl+alt+BracketRight", "Ctrl+Alt+]"},
    {"goal", "ctrl+alt+KeyG", "Ctrl+Alt+G"},
    {"shot", "ctrl+alt+KeyS", "Ctrl+Alt+S"},
    {"zero", "ctrl+alt+Digit0", "Ctrl+Alt+0"},
}};

CommandResult watch_keys(AppContext& app, bool on);
void send_watch_key(AppContext& app, std::uint32_t id);
void on_global_shortcut(AppContext& app, std::uint32_t id, bool pressed);

}  // namespace qel::watch
