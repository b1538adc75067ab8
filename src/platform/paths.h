// Paths and UTF-8 text. Every name the program handles is UTF-8; a path is the system's own form
// (bytes on Linux, UTF-16 on Windows). These two are the only crossings: on Windows a path made
// from a plain std::string, or joined with one (`dir / name`), takes each byte as a character and
// garbles every name outside ASCII, so code that joins or reads names goes through them.
//
// path_from_utf8(text): the path that UTF-8 text names (bytes unchanged on Linux).
// path_to_utf8(path):   the path's text as UTF-8 (bytes unchanged on Linux; on Windows an unpaired
//                       surrogate becomes U+FFFD).
// long_form(path), Windows only: the text a path is handed to the system in. An absolute path
//     (a drive path "C:\..." or a UNC path "\\server\share\...", with "\" or "/") in its
//     "\\?\" form ("\\?\C:\...", "\\?\UNC\server\share\..."), so that names past 260
//     characters work; "/" is turned into "\" and "." and ".." are resolved first, as the system
//     does for the plain form and no longer does for this one. Any other path (relative, already
//     in that form, a device) unchanged.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qel::platform {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);
#ifdef _WIN32
std::wstring long_form(const std::filesystem::path& path);
#endif

}  // namespace qel::platform
