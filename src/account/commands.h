// The account commands and the state the pages see.
//
// AccountState: enabled (always true), logged_in, name, email, drive, offline, in that order.
// The tokens never leave the native half.
//
// current_account_state(): the store's state; no network.
// check_session(): asks the web service whether the stored session is still valid (nothing when
//     signed out). A failed request only sets `offline`; an answer with a null `user` signs out;
//     otherwise the name and e-mail are taken over. A check that crossed a sign-out or a new
//     sign-in changes nothing but `offline`. Never fails.
// sign_out(): signs out locally first (store and account.bin), then tells the web service and
//     revokes the Google grant, both answers ignored. Never fails.
// The four commands answer the AccountState; account_login answers the sign-in's sentence on
// failure. All but account_state block and run on the pool.
#pragma once
#include "common/command.h"

namespace qel::account {

struct AccountState {
  bool enabled = true;
  bool logged_in = false;
  std::string name;
  std::string email;
  bool drive = false;
  bool offline = false;
};

AccountState current_account_state();
ordered_json write_account_state(const AccountState& state);
void check_session();
void sign_out();

CommandResult account_state();
CommandResult account_refresh();
CommandResult account_login();
CommandResult account_logout();

}  // namespace qel::account
