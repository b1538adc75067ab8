// Starting the program with the user's session, hidden in the tray.
//
// The entry is the string value "QEL 도우미" under the user's
// Software\Microsoft\Windows\CurrentVersion\Run key, holding the executable's full path in
// double quotes, a blank and "--tray".
//
// read_autostart(): true when the value exists with a string type (SZ, EXPAND_SZ, MULTI_SZ),
//     whatever it names; false otherwise, also when the key cannot be read. Never fails.
// set_autostart(on): creates the Run key when missing; on: writes the entry (replacing any value
//     of that name); off: deletes it, ignoring every failure. Answers read_autostart() read
//     afterwards, or the system error sentence of creating the key, finding the executable or
//     writing the value.
#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace qel {

inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kAutostartName = "QEL 도우미";

bool read_autostart();
std::expected<bool, std::string> set_autostart(bool on);

}  // namespace qel
