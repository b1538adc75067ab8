// Two probes of the game's state that the replay folder card and the tuning both use.
//
// is_game_running(): runs `tasklist /FI "IMAGENAME eq FreeStyleReboot.exe" /NH /FO CSV`
//     (each part one argument, no console) and answers whether its standard output, decoded
//     as UTF-8 with replacement and lower-cased, contains "freestylereboot.exe". The exit
//     status is not looked at; a failure to start the tool answers false.
// can_write_file(path): whether the existing file opens for appending (never created, nothing
//     written, closed at once); any failure answers false.
#pragma once
#include <filesystem>

namespace qel {

bool is_game_running();
bool can_write_file(const std::filesystem::path& path);

}  // namespace qel
