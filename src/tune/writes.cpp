#include "tune/writes.h"

#include <limits>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tune/state.h"

namespace qel::tune {

namespace pf = qel::platform;

Status write_hkcu_dword(std::string_view key, std::string_view name, std::uint32_t number) {
  if (auto done = pf::reg_write(key, name, pf::RegValue::dword(number)); !done) {
    return std::unexpected(done.error().error.sentence);
  }
  return {};
}

Status delete_hkcu_value(std::string_view key, std::string_view name) {
  auto done = pf::reg_delete_value(key, name);
  if (done || done.error().kind == pf::RegFailure::MissingKey || done.error().kind == pf::RegFailure::MissingValue) {
    return {};
  }
  return std::unexpected(done.error().error.sentence);
}

Status write_gpu_preference(std::string_view exe_text, std::string_view value) {
  if (auto done = pf::reg_write(GPU_PREF_KEY, exe_text, pf::RegValue::sz(std::string(value))); !done) {
    return std::unexpected(done.error().error.sentence);
  }
  return {};
}

std::expected<int, std::string> set_power_scheme(std::string_view guid) {
  auto run = pf::run_process("powercfg", {"/setactive", std::string(guid)});
  if (!run) return std::unexpected(run.error().sentence);
  return run->exit_code;
}

pf::SysResult<std::string> read_cfg_file(const std::filesystem::path& path) {
  auto bytes = pf::read_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return std::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

pf::SysResult<void> write_cfg_file(const std::filesystem::path& path, std::string_view bytes) {
  return pf::write_file(path, pf::as_bytes(bytes));
}

bool path_exists(const std::filesystem::path& path) { return pf::file_info(path, false).has_value(); }

}  // namespace qel::tune
