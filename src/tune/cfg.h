// The game's settings file game.cfg: settings stand in it as "<key>value</key>"; the rest of
// the file is opaque. Both functions work on the file's raw bytes, so bytes that are not UTF-8
// anywhere else in the file survive a rewrite unchanged.
//
// get_cfg_value(bytes, key): the first "<key>" (letter case matters), then the first "</key>"
//     that begins at or after its end; the bytes between, decoded as UTF-8 with replacement and
//     with Unicode white space trimmed from both ends ("" when nothing stands there). Absent
//     when either tag is missing.
// set_cfg_value(bytes, key, value): the same two tags; everything between them (white space
//     included) replaced by `value`, every other byte kept. Absent when either tag is missing.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qel::tune {

// The game.cfg keys the tuning knows, in the order they are read.
inline constexpr std::array<std::string_view, 7> TUNE_CFG_KEYS = {
    "fpstype", "bEnableVsync", "motionblur", "footdusteffect", "itemeffect", "balleffect", "windowmode"};

bool is_tune_cfg_key(std::string_view key);

// Whether tune_apply accepts `value` for the game.cfg key: one of "0" to "3" for fpstype,
// exactly "true" or "false" for the others.
bool accepts_cfg_value(std::string_view key, std::string_view value);

std::optional<std::string> get_cfg_value(std::string_view bytes, std::string_view key);
std::optional<std::string> set_cfg_value(std::string_view bytes, std::string_view key, std::string_view value);

}  // namespace qel::tune
