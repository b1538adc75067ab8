// The account store: the one process-wide record of who is signed in, behind one lock.
//
// StoredSession is what the session file account.bin (in the data folder) holds: the compact
// JSON of the six members below, in this order, protected for the current user
// (platform/protect.h). The file is written as every data-folder file is (a temporary name of
// its own, then a rename: common/data_folder.h); signed out means the file does not exist. Any damage to the file reads as signed out.
//
// lock_account(): exclusive access to the store. The first call loads the session from the file
//     (exactly once, even when two threads ask at once); later calls never reload it. Hold the
//     lock only for short sections: never across a network request, never with another lock.
// load_account(): the session in the file, or none.
// save_account(session): makes the file match (none deletes it); silent on every failure.
// account_file(): <data folder>/account.bin.
// now_ms(): wall-clock milliseconds since 1970-01-01 UTC; 0 before 1970.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace qel::account {

struct StoredSession {
  std::string session;  // the web service's session token
  std::string refresh;  // Google refresh token; may be empty
  std::string name;
  std::string email;
  bool drive = false;   // Drive use granted (drive.file scope and a refresh token)
  std::int64_t checked = 0;

  bool operator==(const StoredSession&) const = default;
};

struct AccountStore {
  std::optional<StoredSession> session;  // absent = signed out
  std::string access_token;              // cached Google access token; empty = none
  std::int64_t access_expiry = 0;        // ms since 1970
  bool offline = false;                  // the last session check failed
};

// Exclusive access to the store while this object lives.
class AccountLock {
 public:
  AccountStore* operator->() const { return store_; }
  AccountStore& operator*() const { return *store_; }

 private:
  friend AccountLock lock_account();
  AccountLock(std::unique_lock<std::mutex> lock, AccountStore* store) : lock_(std::move(lock)), store_(store) {}
  std::unique_lock<std::mutex> lock_;
  AccountStore* store_;
};

AccountLock lock_account();
std::optional<StoredSession> load_account();
void save_account(const std::optional<StoredSession>& session);
std::filesystem::path account_file();
std::int64_t now_ms();

// The compact JSON text of a session as the file holds it, and its strict reading.
std::string session_json(const StoredSession& session);
std::optional<StoredSession> parse_session(std::string_view text);

// Tests only: forget the loaded store so that the next lock_account() loads the file again.
void reset_account_store_for_tests();

}  // namespace qel::account
