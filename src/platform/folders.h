// The well-known folders of the user, worked out from the environment on every call.
//
// local_app_data_var(): LOCALAPPDATA when set (used unchanged, even empty); a value that is not
//     valid UTF-8 counts as unset.
// local_app_data_dir(): local_app_data_var(), else XDG_DATA_HOME when set and not empty, else
//     $HOME/.local/share when HOME is set; the temporary folder only when none of these exists.
//     The per-user default of the program's own stores (registry file, keys, web storage).
// user_profile_dir(): USERPROFILE when set (any bytes); nothing otherwise.
// temp_dir():        TMPDIR when set and not empty, else /tmp. Never fails.
// documents_dir(), downloads_dir(): "Documents" / "Downloads" under the user profile, when
//     there is one. Nothing is created or checked.
// drive_root(letter): the root of a Windows drive letter (a-z, A-Z), here the folder
//     $WINEPREFIX/dosdevices/<letter>: (WINEPREFIX defaulting to $HOME/.wine), letter in lower
//     case; nothing for a character that is not a letter or without a prefix.
// native_path(text): a path as the Windows side spells it ("D:\Games\x.exe", backslashes or
//     slashes) as a path of this machine: a leading drive letter and colon becomes
//     drive_root(letter), every backslash becomes a separator. Text without a drive letter
//     only has its backslashes turned into separators.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace qel::platform {

std::optional<std::filesystem::path> local_app_data_var();
std::filesystem::path local_app_data_dir();
std::optional<std::filesystem::path> user_profile_dir();
std::filesystem::path temp_dir();
std::optional<std::filesystem::path> documents_dir();
std::optional<std::filesystem::path> downloads_dir();
std::optional<std::filesystem::path> drive_root(char letter);
std::filesystem::path native_path(std::string_view text);

}  // namespace qel::platform
