/*
 * Keeps the account state in one process-wide AccountStore behind a mutex, loaded from the
 * protected account file on the first lock_account call, and reads and writes that file. A session
 * is written as compact JSON, passed through platform::protect_bytes and written with crash
 * durability. Loading reverses these steps and rejects anything malformed, so a damaged or
 * oversized file reads as no stored session.
 */
#include "account/store.h"

#include <chrono>
#include <set>

#include <nlohmann/json.hpp>

#include "common/data_folder.h"
#include "platform/files.h"
#include "platform/protect.h"

namespace qel::account {
namespace {

constexpr std::uint64_t kMaxSessionFileBytes = 1 << 20;
constexpr std::string_view kAccountFile = "account.bin";

std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

std::optional<AccountStore>& store_slot() {
  static std::optional<AccountStore> store;
  return store;
}

}  // namespace

// Loads lazily under the mutex, so only one caller reads the file. The unique_lock is moved into
// the returned AccountLock together with the store pointer.
AccountLock lock_account() {
  std::unique_lock lock(store_mutex());
  auto& slot = store_slot();
  if (!slot) {
    slot.emplace();
    slot->session = load_account();
  }
  return AccountLock(std::move(lock), &*slot);
}

// After a reset, the next lock_account reads the file again.
void reset_account_store_for_tests() {
  std::lock_guard lock(store_mutex());
  store_slot().reset();
}

std::filesystem::path account_file() { return data_dir() / kAccountFile; }

std::int64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before the epoch gives 0 instead of a negative time.
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

std::string session_json(const StoredSession& s) {
  nlohmann::ordered_json j;
  j["session"] = s.session;
  j["refresh"] = s.refresh;
  j["name"] = s.name;
  j["email"] = s.email;
  j["drive"] = s.drive;
  j["checked"] = s.checked;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<StoredSession> parse_session(std::string_view text) {
  // A UTF-8 byte order mark at the start makes the file invalid.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // only JSON white space may lead
  bool duplicate = false;
  std::set<std::string> keys;
  // Only keys at depth 1, the top-level object, are checked. {"name":"a","name":"b"} is rejected
  // instead of keeping the last value; repeats inside nested values are ignored.
  auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  // With exceptions off, a syntax error gives a discarded value instead of throwing.
  auto j = nlohmann::json::parse(text.begin(), text.end(), watch_keys, false);
  if (j.is_discarded() || duplicate || !j.is_object()) return std::nullopt;
  StoredSession s;
  // All four members must be present as strings; any other type rejects the whole file.
  for (auto [key, field] : {std::pair{"session", &s.session}, {"refresh", &s.refresh}, {"name", &s.name},
                            {"email", &s.email}}) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  auto drive = j.find("drive");
  if (drive == j.end() || !drive->is_boolean()) return std::nullopt;
  s.drive = drive->get<bool>();
  auto checked = j.find("checked");
  if (checked == j.end() || !checked->is_number_integer()) return std::nullopt;
  // Negative integers are accepted, unsigned values above INT64_MAX are rejected, and
  // floating-point numbers already failed is_number_integer.
  if (checked->is_number_unsigned()) {
    auto u = checked->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    s.checked = static_cast<std::int64_t>(u);
  } else {
    s.checked = checked->get<std::int64_t>();
  }
  return s;
}

std::optional<StoredSession> load_account() {
  // Asking for one byte past the limit lets an oversized file be detected rather than read cut
  // short.
  auto bytes = platform::read_file(account_file(), kMaxSessionFileBytes + 1);
  if (!bytes || bytes->size() > kMaxSessionFileBytes) return std::nullopt;
  auto plain = platform::unprotect_bytes(*bytes);
  if (!plain) return std::nullopt;
  return parse_session(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
}

// nullopt deletes the file; failures to remove or to write are ignored.
void save_account(const std::optional<StoredSession>& session) {
  auto target = account_file();
  if (!session) {
    (void)platform::remove_file(target);
    return;
  }
  auto text = session_json(*session);
  auto blob = platform::protect_bytes(platform::as_bytes(text));
  // If protection fails, the previous file stays unchanged.
  if (!blob) return;
  (void)write_data_file(kAccountFile, std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()),
                        Durability::Crash);
}

}  // namespace qel::account
