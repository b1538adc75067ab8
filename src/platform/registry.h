// The registry: the user's keys (HKCU) read and written, the machine's keys (HKLM) read only.
//
// On Linux it is one JSON file, named by the environment variable QEL_REGISTRY, else
// <local app data>/qel-registry.json. Every call reads the file afresh (another process may
// have changed it); every change is written whole under a temporary name of its own beside it
// and renamed over the file (platform/whole_files.h).
// All calls of this process go through one lock. A missing file is an empty registry; a file
// that cannot be parsed, or nests deeper than 512 levels, fails every call (kind Other) and is
// never overwritten.
//
// Key paths are backslash-separated ("Software\Microsoft\GameBar"), compared ignoring ASCII
// letter case, as are value names; "" names a key's default value. The file form:
//   { "HKCU": { "keys": { "Software": { "keys": { ... },
//                                       "values": { "Name": { "type": "SZ", "data": "x" } } } } },
//     "HKLM": { ... },
//     "denied": [ "HKCU\\Software\\Blocked" ] }
// Value data: SZ and EXPAND_SZ a string, MULTI_SZ an array of strings, DWORD,
// DWORD_BIG_ENDIAN and QWORD a number, BINARY a string of lower-case hex digit pairs.
// A key listed under "denied" (root prefix and path) refuses every access to itself and to
// everything below it with the system error of a refused access (EACCES); its parent still
// lists it among its subkeys. Tests use this to inject failures, in this process or another.
//
// reg_open_key(root, key):     success when the key exists and may be read.
// reg_read(root, key, name):   the value; MissingKey / MissingValue / Denied tell the cases apart.
// reg_subkeys(root, key):      the names of the key's direct subkeys, in stored order.
// reg_create_key(key):         HKCU: creates the key and missing parents; an existing key is fine.
// reg_write(key, name, value): HKCU: creates the key path as reg_create_key does, then sets the
//                              value, replacing any value of that name (and type).
// reg_delete_value(key, name): HKCU: removes the value; MissingKey / MissingValue when absent.
// reg_delete_key(key):         HKCU: removes the key with everything below it.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys_error.h"

namespace qel::platform {

enum class RegRoot { CurrentUser, LocalMachine };

enum class RegType { Sz, ExpandSz, MultiSz, Dword, DwordBigEndian, Qword, Binary };

struct RegValue {
  RegType type = RegType::Sz;
  std::string text;                  // Sz, ExpandSz (UTF-8)
  std::vector<std::string> strings;  // MultiSz
  std::uint64_t number = 0;          // Dword, DwordBigEndian (32 bits), Qword
  std::vector<std::uint8_t> bytes;   // Binary

  static RegValue sz(std::string text);
  static RegValue expand_sz(std::string text);
  static RegValue multi_sz(std::vector<std::string> strings);
  static RegValue dword(std::uint32_t number);
  static RegValue dword_big_endian(std::uint32_t number);
  static RegValue qword(std::uint64_t number);
  static RegValue binary(std::vector<std::uint8_t> bytes);

  bool operator==(const RegValue&) const = default;
};

enum class RegFailure { MissingKey, MissingValue, Denied, Other };

struct RegError {
  RegFailure kind = RegFailure::Other;
  SysError error;  // error.sentence is what a command answers
};

template <class T>
using RegResult = std::expected<T, RegError>;

RegResult<void> reg_open_key(RegRoot root, std::string_view key);
RegResult<RegValue> reg_read(RegRoot root, std::string_view key, std::string_view name);
RegResult<std::vector<std::string>> reg_subkeys(RegRoot root, std::string_view key);
RegResult<void> reg_create_key(std::string_view key);
RegResult<void> reg_write(std::string_view key, std::string_view name, const RegValue& value);
RegResult<void> reg_delete_value(std::string_view key, std::string_view name);
RegResult<void> reg_delete_key(std::string_view key);

// The registry file in use (QEL_REGISTRY or the per-user default).
std::filesystem::path registry_file();

}  // namespace qel::platform
