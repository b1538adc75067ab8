// The elevation command for the grant run.
//
// powershell_quote(text): a PowerShell single-quoted literal: every character PowerShell
//     takes for a single quote (U+0027, U+2018, U+2019, U+201A, U+201B) doubled, the whole
//     between two "'".
// elevation_script(exe, replay_dir, sid, cfg): "$p = Start-Process -FilePath <exe> -ArgumentList
//     @('--grant',<"dir">,<sid>[,<"cfg">]) -Verb RunAs -Wait -PassThru -ErrorAction Stop;
//     exit $p.ExitCode", every item a literal, the paths inside double quotes so the elevated
//     program receives each as one argument. A Start-Process that fails (a refused prompt) thus
//     ends PowerShell with exit code 1; without the Stop it would go on with $p empty and end
//     with 0, as if the run had succeeded.
// encode_powershell_command(script): UTF-16LE bytes of the script in standard Base64, the form
//     of -EncodedCommand.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qel::replays {

std::string powershell_quote(std::string_view text);
std::string elevation_script(const std::string& exe, const std::string& replay_dir, const std::string& sid,
                             const std::optional<std::string>& cfg);
std::string encode_powershell_command(std::string_view script);

}  // namespace qel::replays
