#include "platform/paths.h"

#include "platform/win32/text.h"

namespace qel::platform {

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(win32::widen(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return win32::narrow(path.native()); }

}  // namespace qel::platform
