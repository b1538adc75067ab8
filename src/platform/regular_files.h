// Reading files that must be regular files, and file identity.
//
// read_regular_file(path, max_bytes, single_read): opens the path (links followed) without
//     ever waiting on the open (a pipe or device never blocks the caller) and fails with EINVAL
//     unless the opened entry is a regular file; then reads at most max_bytes bytes: with
//     single_read one read request (what it returns, fewer bytes included), else until
//     max_bytes or the end of the file. A path holding NUL fails as an invalid name.
// read_regular_head(path, buffer): the same open and check, then one read request into the
//     caller's buffer; answers the number of bytes read.
// same_file(a, b): whether both paths (links followed) name one and the same file (the same
//     device and file number here, the same volume and file index on Windows).
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/sys_error.h"

namespace qel::platform {

SysResult<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path,
                                                       std::uint64_t max_bytes, bool single_read);
SysResult<std::size_t> read_regular_head(const std::filesystem::path& path, std::span<std::uint8_t> buffer);
SysResult<bool> same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qel::platform
