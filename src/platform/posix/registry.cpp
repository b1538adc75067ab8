/*
 * Emulates a registry in a JSON file: the document holds HKCU and HKLM root nodes, each node keeps
 * subkeys under "keys" and typed values under "values", and an optional "denied" list blocks key
 * prefixes. Every public call goes through with_store, which takes registry_mutex, reads and
 * parses the whole file and runs its body; writers save the whole document back through
 * place_file. Names match case-insensitively for ASCII letters but keep their stored spelling;
 * reads may use either root, while writes and deletes act on HKCU only.
 */
#include "platform/registry.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json_text.h"
#include "platform/whole_files.h"

namespace qel::platform {
namespace fs = std::filesystem;
using nlohmann::json;

fs::path registry_file() {
  // A nonempty QEL_REGISTRY replaces the default file.
  if (const char* v = std::getenv("QEL_REGISTRY"); v && *v) return fs::path(v);
  return local_app_data_dir() / "qel-registry.json";
}

namespace {

std::mutex registry_mutex;

// A 64 MiB cap passed to read_file for the registry file.
constexpr std::uint64_t kMaxFile = 64u << 20;

RegError failure(RegFailure kind, int code) { return RegError{kind, sys_error(code)}; }

// Folds ASCII letters only; other bytes, including those of UTF-8 sequences, must match exactly.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// Empty parts are dropped, so "Software\\\\A\\" gives [Software, A] and an empty key gives no
// parts, which denotes the root node itself.
std::vector<std::string> split_key(std::string_view key) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) parts.emplace_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

const char* root_name(RegRoot root) { return root == RegRoot::CurrentUser ? "HKCU" : "HKLM"; }

std::optional<RegRoot> parse_root(std::string_view name) {
  if (same_name(name, "HKCU") || same_name(name, "HKEY_CURRENT_USER")) return RegRoot::CurrentUser;
  if (same_name(name, "HKLM") || same_name(name, "HKEY_LOCAL_MACHINE")) return RegRoot::LocalMachine;
  return std::nullopt;
}

// The registry as last read from its file.
struct Store {
  json doc;

  bool denied(RegRoot root, const std::vector<std::string>& path) const {
    auto it = doc.find("denied");
    if (it == doc.end() || !it->is_array()) return false;
    for (const auto& entry : *it) {
      if (!entry.is_string()) continue;
      auto parts = split_key(entry.get_ref<const std::string&>());
      // An entry names a root and a key prefix; an entry deeper than the path does not block the
      // path's ancestors, and an entry naming only a root denies that whole root.
      if (parts.empty() || parse_root(parts[0]) != root || parts.size() - 1 > path.size()) continue;
      bool prefix = true;
      // Example: entry "HKCU\\Software\\Locked" matches path Software\\LOCKED\\Sub, since its two
      // key parts equal the path's first two parts.
      for (size_t i = 1; i < parts.size() && prefix; ++i) prefix = same_name(parts[i], path[i - 1]);
      if (prefix) return true;
    }
    return false;
  }

  // Answers the first subkey whose name matches case-insensitively; with create, a non-object
  // "keys" is replaced by an object and a new empty node is added under the name as given, which
  // overwrites nothing since no name matched.
  static json* child(json& node, std::string_view name, bool create) {
    if (!node.is_object()) return nullptr;
    auto it = node.find("keys");
    if (it != node.end() && it->is_object())
      for (auto& [k, v] : it->items())
        if (same_name(k, name)) return &v;
    if (!create) return nullptr;
    json& keys = node["keys"];
    if (!keys.is_object()) keys = json::object();
    return &(keys[std::string(name)] = json::object());
  }

  // The key's node; nullptr when a part of the path is missing (and not created).
  json* find(RegRoot root, const std::vector<std::string>& path, bool create) {
    auto it = doc.find(root_name(root));
    // With create, a missing or non-object root is replaced by an empty object; an empty path
    // answers the root node.
    if (it == doc.end() || !it->is_object()) {
      if (!create) return nullptr;
      doc[root_name(root)] = json::object();
      it = doc.find(root_name(root));
    }
    json* node = &*it;
    for (const auto& part : path) {
      node = child(*node, part, create);
      if (!node) return nullptr;
    }
    return node;
  }
};

std::expected<Store, RegError> load() {
  auto bytes = read_file(registry_file(), kMaxFile);
  if (!bytes) {
    // No file yet reads as an empty registry, so lookups report a missing key rather than an
    // error.
    if (bytes.error().code == ENOENT) return Store{json::object()};
    return std::unexpected(RegError{RegFailure::Other, bytes.error()});
  }
  auto doc = parse_json_text(*bytes);
  // Unparsable text or a top level that is not an object makes every call, writers included, fail
  // with EIO while the file stays that way.
  if (!doc || !doc->is_object()) return std::unexpected(failure(RegFailure::Other, EIO));
  return Store{std::move(*doc)};
}

RegResult<void> save(const Store& store) {
  fs::path file = registry_file();
  // Its result is ignored; only place_file's result decides the outcome.
  if (file.has_parent_path()) (void)create_dirs(file.parent_path());
  // Indented by two spaces; error_handler_t::replace substitutes invalid UTF-8 in strings instead
  // of throwing.
  std::string text = store.doc.dump(2, ' ', false, json::error_handler_t::replace);
  auto placed = place_file(
      file.parent_path(), file.filename(),
      [&](const fs::path& temporary) { return create_new_file(temporary, as_bytes(text)); }, RenameMode::Replace);
  if (!placed) return std::unexpected(RegError{RegFailure::Other, placed.error()});
  return {};
}

const char* type_name(RegType t) {
  switch (t) {
    case RegType::Sz: return "SZ";
    case RegType::ExpandSz: return "EXPAND_SZ";
    case RegType::MultiSz: return "MULTI_SZ";
    case RegType::Dword: return "DWORD";
    case RegType::DwordBigEndian: return "DWORD_BIG_ENDIAN";
    case RegType::Qword: return "QWORD";
    case RegType::Binary: return "BINARY";
  }
  // Reached only for a RegType value outside the listed ones.
  return "BINARY";
}

json encode(const RegValue& v) {
  json data;
  switch (v.type) {
    case RegType::Sz:
    case RegType::ExpandSz: data = v.text; break;
    case RegType::MultiSz: data = v.strings; break;
    case RegType::Dword:
    // Only the low 32 bits are kept, e.g. number 0x100000005 is stored as 5.
    case RegType::DwordBigEndian: data = v.number & 0xFFFFFFFFu; break;
    case RegType::Qword: data = v.number; break;
    case RegType::Binary: {
      static const char digits[] = "0123456789abcdef";
      std::string hex;
      // Two lowercase hex digits per byte, high nibble first: bytes 0x0A 0xFF become "0aff".
      for (auto b : v.bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
      }
      data = hex;
      break;
    }
  }
  return json{{"type", type_name(v.type)}, {"data", data}};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<RegValue> decode(const json& j) {
  if (!j.is_object() || !j.contains("type") || !j["type"].is_string() || !j.contains("data")) return std::nullopt;
  const std::string& t = j["type"].get_ref<const std::string&>();
  const json& d = j["data"];
  if (t == "SZ" || t == "EXPAND_SZ") {
    if (!d.is_string()) return std::nullopt;
    return t == "SZ" ? RegValue::sz(d.get<std::string>()) : RegValue::expand_sz(d.get<std::string>());
  }
  if (t == "MULTI_SZ") {
    if (!d.is_array()) return std::nullopt;
    std::vector<std::string> strings;
    for (const auto& s : d) {
      if (!s.is_string()) return std::nullopt;
      strings.push_back(s.get<std::string>());
    }
    return RegValue::multi_sz(std::move(strings));
  }
  if (t == "DWORD" || t == "DWORD_BIG_ENDIAN" || t == "QWORD") {
    // Accepts only nonnegative integers; a DWORD or DWORD_BIG_ENDIAN above 0xFFFFFFFF is rejected
    // rather than truncated.
    if (!d.is_number_unsigned() && !(d.is_number_integer() && d.get<std::int64_t>() >= 0)) return std::nullopt;
    std::uint64_t n = d.get<std::uint64_t>();
    if (t == "QWORD") return RegValue::qword(n);
    if (n > 0xFFFFFFFFu) return std::nullopt;
    auto n32 = static_cast<std::uint32_t>(n);
    return t == "DWORD" ? RegValue::dword(n32) : RegValue::dword_big_endian(n32);
  }
  if (t == "BINARY") {
    if (!d.is_string()) return std::nullopt;
    const std::string& hex = d.get_ref<const std::string&>();
    // Odd length or a non-hex character rejects the value; either letter case is accepted.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
      int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return RegValue::binary(std::move(bytes));
  }
  return std::nullopt;
}

// Runs `body` on the loaded registry under the lock, turning any surprise into an error.
template <class T, class F>
RegResult<T> with_store(F&& body) {
  // The lock is held across load, change and save, so calls in this process never interleave their
  // read-modify-write.
  std::lock_guard lock(registry_mutex);
  // nlohmann::json throws on some type mismatches; any std::exception from loading, the body or
  // saving becomes an EIO failure.
  try {
    auto store = load();
    if (!store) return std::unexpected(store.error());
    return body(*store);
  } catch (const std::exception&) {
    return std::unexpected(failure(RegFailure::Other, EIO));
  }
}

RegError missing_key() { return failure(RegFailure::MissingKey, ENOENT); }
RegError missing_value() { return failure(RegFailure::MissingValue, ENOENT); }
RegError denied() { return failure(RegFailure::Denied, EACCES); }

}  // namespace

RegResult<void> reg_open_key(RegRoot root, std::string_view key) {
  return with_store<void>([&](Store& s) -> RegResult<void> {
    auto path = split_key(key);
    if (s.denied(root, path)) return std::unexpected(denied());
    // Succeeds only when every part of the path exists under the root.
    if (!s.find(root, path, false)) return std::unexpected(missing_key());
    return {};
  });
}

RegResult<RegValue> reg_read(RegRoot root, std::string_view key, std::string_view name) {
  return with_store<RegValue>([&](Store& s) -> RegResult<RegValue> {
    auto path = split_key(key);
    if (s.denied(root, path)) return std::unexpected(denied());
    json* node = s.find(root, path, false);
    if (!node) return std::unexpected(missing_key());
    auto values = node->find("values");
    if (values == node->end() || !values->is_object()) return std::unexpected(missing_value());
    for (auto& [k, v] : values->items()) {
      if (!same_name(k, name)) continue;
      auto value = decode(v);
      // A matching value that does not decode is reported as EIO, not as missing.
      if (!value) return std::unexpected(failure(RegFailure::Other, EIO));
      return *value;
    }
    return std::unexpected(missing_value());
  });
}

RegResult<std::vector<std::string>> reg_subkeys(RegRoot root, std::string_view key) {
  return with_store<std::vector<std::string>>([&](Store& s) -> RegResult<std::vector<std::string>> {
    auto path = split_key(key);
    if (s.denied(root, path)) return std::unexpected(denied());
    json* node = s.find(root, path, false);
    if (!node) return std::unexpected(missing_key());
    std::vector<std::string> names;
    auto keys = node->find("keys");
    if (keys != node->end() && keys->is_object())
      for (auto& [k, v] : keys->items()) names.push_back(k);
    return names;
  });
}

RegResult<void> reg_create_key(std::string_view key) {
  return with_store<void>([&](Store& s) -> RegResult<void> {
    auto path = split_key(key);
    if (s.denied(RegRoot::CurrentUser, path)) return std::unexpected(denied());
    // An existing key succeeds without rewriting the file.
    if (s.find(RegRoot::CurrentUser, path, false)) return {};
    if (!s.find(RegRoot::CurrentUser, path, true)) return std::unexpected(failure(RegFailure::Other, EIO));
    return save(s);
  });
}

RegResult<void> reg_write(std::string_view key, std::string_view name, const RegValue& value) {
  return with_store<void>([&](Store& s) -> RegResult<void> {
    auto path = split_key(key);
    if (s.denied(RegRoot::CurrentUser, path)) return std::unexpected(denied());
    // Missing keys along the path are created, as in reg_create_key.
    json* node = s.find(RegRoot::CurrentUser, path, true);
    if (!node) return std::unexpected(failure(RegFailure::Other, EIO));
    json& values = (*node)["values"];
    if (!values.is_object()) values = json::object();
    std::string stored(name);
    for (auto& [k, v] : values.items())
      if (same_name(k, name)) stored = k;
    values[stored] = encode(value);
    return save(s);
  });
}

RegResult<void> reg_delete_value(std::string_view key, std::string_view name) {
  return with_store<void>([&](Store& s) -> RegResult<void> {
    auto path = split_key(key);
    if (s.denied(RegRoot::CurrentUser, path)) return std::unexpected(denied());
    json* node = s.find(RegRoot::CurrentUser, path, false);
    if (!node) return std::unexpected(missing_key());
    auto values = node->find("values");
    if (values == node->end() || !values->is_object()) return std::unexpected(missing_value());
    for (auto& [k, v] : values->items()) {
      if (!same_name(k, name)) continue;
      // k is copied first because erasing invalidates the iterator it is read through; the loop
      // returns right after.
      std::string stored = k;
      values->erase(stored);
      return save(s);
    }
    return std::unexpected(missing_value());
  });
}

RegResult<void> reg_delete_key(std::string_view key) {
  return with_store<void>([&](Store& s) -> RegResult<void> {
    auto path = split_key(key);
    // An empty path would name the root node, which cannot be deleted.
    if (path.empty()) return std::unexpected(failure(RegFailure::Other, EINVAL));
    if (s.denied(RegRoot::CurrentUser, path)) return std::unexpected(denied());
    auto parent_path = path;
    parent_path.pop_back();
    json* parent = s.find(RegRoot::CurrentUser, parent_path, false);
    // The child check ensures "keys" is an object holding a matching name, so the loop below finds
    // it and erasing removes the whole subtree.
    if (!parent || !Store::child(*parent, path.back(), false)) return std::unexpected(missing_key());
    json& keys = (*parent)["keys"];
    for (auto& [k, v] : keys.items()) {
      if (!same_name(k, path.back())) continue;
      std::string stored = k;
      keys.erase(stored);
      return save(s);
    }
    return std::unexpected(missing_key());
  });
}

}  // namespace qel::platform
