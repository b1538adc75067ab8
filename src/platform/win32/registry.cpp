/*
 * Maps the platform registry calls onto the Windows registry. Each public call widens its names to
 * UTF-16, opens or creates the key through a Key that closes the handle when it goes out of scope,
 * and turns any failing status into a RegError through key_error or value_error. Values cross the
 * boundary as raw bytes: decode turns a queried type and buffer into a RegValue, and encode does
 * the reverse for writing. Creating, writing and deleting always work under HKEY_CURRENT_USER,
 * while opening, reading and listing take the root from the caller.
 */
#include "platform/registry.h"

#include <optional>

#include "platform/win32/text.h"

namespace qel::platform {
namespace fs = std::filesystem;

// There is no registry file on Windows: the calls go to the system's registry.
fs::path registry_file() { return {}; }

namespace {

// Pairs the coarse category with the SysError built from the same status, so callers get both a
// kind to branch on and the system's sentence.
RegError failure(RegFailure kind, LSTATUS code) { return RegError{kind, sys_error(static_cast<int>(code))}; }

// Used for opening, creating and enumerating keys. A missing path and a missing leaf both mean the
// key is absent, so both statuses map to MissingKey.
RegError key_error(LSTATUS code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return failure(RegFailure::MissingKey, code);
  if (code == ERROR_ACCESS_DENIED) return failure(RegFailure::Denied, code);
  return failure(RegFailure::Other, code);
}

// Used for querying, setting and deleting values. Only ERROR_FILE_NOT_FOUND means the value is
// absent here.
RegError value_error(LSTATUS code) {
  if (code == ERROR_FILE_NOT_FOUND) return failure(RegFailure::MissingValue, code);
  if (code == ERROR_ACCESS_DENIED) return failure(RegFailure::Denied, code);
  return failure(RegFailure::Other, code);
}

// Owns at most one HKEY. Copying is deleted so the handle is closed exactly once. out() hands its
// address to the Win32 call that fills it.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) ::RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// Any root other than CurrentUser maps to HKEY_LOCAL_MACHINE.
HKEY root_key(RegRoot root) { return root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

RegResult<void> open(RegRoot root, std::string_view key, REGSAM access, Key& out) {
  std::wstring name = win32::widen(key);
  LSTATUS r = ::RegOpenKeyExW(root_key(root), name.c_str(), 0, access, out.out());
  if (r != ERROR_SUCCESS) return std::unexpected(key_error(r));
  return {};
}

// Opens the key if it exists, otherwise creates it with missing parents; non-volatile keys persist
// across restarts.
RegResult<void> create(std::string_view key, Key& out) {
  std::wstring name = win32::widen(key);
  LSTATUS r = ::RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_READ | KEY_WRITE, nullptr, out.out(), nullptr);
  if (r != ERROR_SUCCESS) return std::unexpected(key_error(r));
  return {};
}

// REG_SZ data as text: UTF-16 up to the first NUL (the stored terminator, when there is one).
std::string sz_text(const std::vector<std::uint8_t>& data) {
  // An odd trailing byte is dropped by the division, so 7 bytes give 3 code units. With no NUL,
  // find returns npos and substr keeps the whole view.
  std::wstring_view wide(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  return win32::narrow(wide.substr(0, wide.find(L'\0')));
}

// REG_MULTI_SZ data: each string ends with a NUL and one more NUL ends the list (an empty
// string inside the list is kept).
std::vector<std::string> multi_sz_strings(const std::vector<std::uint8_t>& data) {
  std::wstring_view wide(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  // Dropping the list's final NUL lets the loop split on the remaining terminators. For
  // "a\0\0b\0\0" the view becomes "a\0\0b\0", which yields "a", "" and "b". A stored lone "\0"
  // yields no strings, and data lacking terminators ends through the npos break.
  if (!wide.empty() && wide.back() == L'\0') wide.remove_suffix(1);
  std::vector<std::string> strings;
  while (!wide.empty()) {
    size_t end = wide.find(L'\0');
    strings.push_back(win32::narrow(wide.substr(0, end)));
    if (end == std::wstring_view::npos) break;
    wide.remove_prefix(end + 1);
  }
  return strings;
}

// Byte i lands in bits 8i to 8i+7, and data shorter than size leaves the high bytes zero. For
// example, {0x01, 0x02} with size 4 gives 0x0201.
std::uint64_t little_endian(const std::vector<std::uint8_t>& data, size_t size) {
  std::uint64_t n = 0;
  for (size_t i = 0; i < size && i < data.size(); ++i) n |= static_cast<std::uint64_t>(data[i]) << (8 * i);
  return n;
}

// Numeric data shorter than its width yields nullopt, which reg_read reports as
// ERROR_INVALID_DATA; extra bytes beyond the width are ignored. REG_BINARY and any unknown type
// keep the raw bytes.
std::optional<RegValue> decode(DWORD type, const std::vector<std::uint8_t>& data) {
  switch (type) {
    case REG_SZ: return RegValue::sz(sz_text(data));
    case REG_EXPAND_SZ: return RegValue::expand_sz(sz_text(data));
    case REG_MULTI_SZ: return RegValue::multi_sz(multi_sz_strings(data));
    case REG_DWORD:
      if (data.size() < 4) return std::nullopt;
      return RegValue::dword(static_cast<std::uint32_t>(little_endian(data, 4)));
    case REG_DWORD_BIG_ENDIAN:
      if (data.size() < 4) return std::nullopt;
      // The first byte is the most significant, so {0x12, 0x34, 0x56, 0x78} gives 0x12345678.
      return RegValue::dword_big_endian(static_cast<std::uint32_t>(data[0]) << 24 | static_cast<std::uint32_t>(data[1]) << 16 |
                                        static_cast<std::uint32_t>(data[2]) << 8 | data[3]);
    case REG_QWORD:
      if (data.size() < 8) return std::nullopt;
      return RegValue::qword(little_endian(data, 8));
    default: return RegValue::binary(data);
  }
}

// Copies size + 1 code units so the NUL that c_str guarantees goes along, giving each string its
// own terminator.
void append_wide(std::vector<std::uint8_t>& out, std::string_view text) {
  std::wstring wide = win32::widen(text);
  auto* p = reinterpret_cast<const std::uint8_t*>(wide.c_str());
  out.insert(out.end(), p, p + (wide.size() + 1) * sizeof(wchar_t));
}

std::pair<DWORD, std::vector<std::uint8_t>> encode(const RegValue& v) {
  std::vector<std::uint8_t> data;
  // Writes the low byte first and keeps only size bytes of n. For example, a Dword of 0x12345678
  // gives 78 56 34 12.
  auto put = [&](std::uint64_t n, size_t size) {
    for (size_t i = 0; i < size; ++i) data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  };
  switch (v.type) {
    case RegType::Sz: append_wide(data, v.text); return {REG_SZ, data};
    case RegType::ExpandSz: append_wide(data, v.text); return {REG_EXPAND_SZ, data};
    case RegType::MultiSz:
      for (const auto& s : v.strings) append_wide(data, s);
      // Two zero bytes make one UTF-16 NUL. An empty list is then that NUL alone, which
      // multi_sz_strings reads back as no strings.
      data.push_back(0);  // the NUL that ends the list
      data.push_back(0);
      return {REG_MULTI_SZ, data};
    case RegType::Dword: put(v.number, 4); return {REG_DWORD, data};
    case RegType::DwordBigEndian:
      // Shifts 24, 16, 8, 0 put the high byte first and keep only the low 32 bits of number.
      for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(v.number >> shift));
      return {REG_DWORD_BIG_ENDIAN, data};
    case RegType::Qword: put(v.number, 8); return {REG_QWORD, data};
    case RegType::Binary: return {REG_BINARY, v.bytes};
  }
  // Reached only when v.type holds a value outside the listed enumerators; the raw bytes are then
  // written as binary.
  return {REG_BINARY, v.bytes};
}

}  // namespace

// Only tests that the key opens for reading; the handle closes on return.
RegResult<void> reg_open_key(RegRoot root, std::string_view key) {
  Key k;
  return open(root, key, KEY_READ, k);
}

RegResult<RegValue> reg_read(RegRoot root, std::string_view key, std::string_view name) {
  Key k;
  if (auto r = open(root, key, KEY_QUERY_VALUE, k); !r) return std::unexpected(r.error());
  std::wstring value_name = win32::widen(name);
  // Starts with 256 bytes. On ERROR_MORE_DATA the call has set size to the length needed, so the
  // buffer grows and the query repeats, which also copes with a value that grows between attempts.
  std::vector<std::uint8_t> data(256);
  for (;;) {
    DWORD type = 0;
    auto size = static_cast<DWORD>(data.size());
    LSTATUS r = ::RegQueryValueExW(k.get(), value_name.c_str(), nullptr, &type, data.data(), &size);
    if (r == ERROR_MORE_DATA) {
      data.resize(size);
      continue;
    }
    if (r != ERROR_SUCCESS) return std::unexpected(value_error(r));
    // Trims to the length actually returned so decode never sees leftover buffer bytes.
    data.resize(size);
    auto value = decode(type, data);
    if (!value) return std::unexpected(failure(RegFailure::Other, ERROR_INVALID_DATA));
    return *value;
  }
}

RegResult<std::vector<std::string>> reg_subkeys(RegRoot root, std::string_view key) {
  Key k;
  if (auto r = open(root, key, KEY_ENUMERATE_SUB_KEYS, k); !r) return std::unexpected(r.error());
  std::vector<std::string> names;
  wchar_t name[256];  // a key name holds at most 255 characters
  // size is reset on every pass because the call overwrites it with the name's length without the
  // NUL; indexes advance until ERROR_NO_MORE_ITEMS ends the listing.
  for (DWORD i = 0;; ++i) {
    DWORD size = 256;
    LSTATUS r = ::RegEnumKeyExW(k.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) return names;
    if (r != ERROR_SUCCESS) return std::unexpected(key_error(r));
    names.push_back(win32::narrow(std::wstring_view(name, size)));
  }
}

RegResult<void> reg_create_key(std::string_view key) {
  Key k;
  return create(key, k);
}

// Creates the key when it is missing, so no prior reg_create_key is needed; the value is written
// with the type encode picks.
RegResult<void> reg_write(std::string_view key, std::string_view name, const RegValue& value) {
  Key k;
  if (auto r = create(key, k); !r) return std::unexpected(r.error());
  auto [type, data] = encode(value);
  std::wstring value_name = win32::widen(name);
  LSTATUS r = ::RegSetValueExW(k.get(), value_name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
  if (r != ERROR_SUCCESS) return std::unexpected(value_error(r));
  return {};
}

RegResult<void> reg_delete_value(std::string_view key, std::string_view name) {
  Key k;
  // Deleting values, like writing them, only works under the current user's root.
  if (auto r = open(RegRoot::CurrentUser, key, KEY_SET_VALUE, k); !r) return std::unexpected(r.error());
  std::wstring value_name = win32::widen(name);
  LSTATUS r = ::RegDeleteValueW(k.get(), value_name.c_str());
  if (r != ERROR_SUCCESS) return std::unexpected(value_error(r));
  return {};
}

RegResult<void> reg_delete_key(std::string_view key) {
  std::wstring name = win32::widen(key);
  // A name that is empty or only backslashes is refused, so the tree deletion can never address
  // HKEY_CURRENT_USER itself; for example, "\\" fails with ERROR_INVALID_PARAMETER.
  if (name.find_first_not_of(L'\\') == std::wstring::npos)
    return std::unexpected(failure(RegFailure::Other, ERROR_INVALID_PARAMETER));
  // With a subkey named, the subkey itself goes too.
  LSTATUS r = ::RegDeleteTreeW(HKEY_CURRENT_USER, name.c_str());
  // key_error makes a missing key report MissingKey.
  if (r != ERROR_SUCCESS) return std::unexpected(key_error(r));
  return {};
}

}  // namespace qel::platform
