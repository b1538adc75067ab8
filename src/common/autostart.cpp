/*
 * Reads and writes the per-user Run entry that starts the program in the tray. set_autostart
 * answers with the state read back after its change, not with what it tried to set.
 */
#include "common/autostart.h"

#include "platform/registry.h"
#include "platform/self_path.h"

namespace qel {

using platform::RegRoot;
using platform::RegType;

bool read_autostart() {
  // When the key cannot be opened, the answer is false without trying to read the value.
  if (!platform::reg_open_key(RegRoot::CurrentUser, kRunKey)) return false;
  auto v = platform::reg_read(RegRoot::CurrentUser, kRunKey, kAutostartName);
  return v && (v->type == RegType::Sz || v->type == RegType::ExpandSz || v->type == RegType::MultiSz);
}

std::expected<bool, std::string> set_autostart(bool on) {
  if (auto k = platform::reg_create_key(kRunKey); !k) return std::unexpected(k.error().error.sentence);
  if (on) {
    auto exe = platform::executable_path();
    if (!exe) return std::unexpected(exe.error().sentence);
    std::string data = "\"";
    data += exe->string();
    // The quotes keep a path containing blanks as one argument ahead of "--tray".
    data += "\" --tray";
    if (auto w = platform::reg_write(kRunKey, kAutostartName, platform::RegValue::sz(std::move(data))); !w)
      return std::unexpected(w.error().error.sentence);
  } else {
    (void)platform::reg_delete_value(kRunKey, kAutostartName);
  }
  return read_autostart();
}

}  // namespace qel
