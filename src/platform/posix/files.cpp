/*
 * Implements the file operations on POSIX calls. Each public function first refuses a name holding
 * NUL, then works through Fd descriptors and turns errno into a SysError. Every byte write passes
 * write_all and every successful rename passes rename_file, where the crash-test budgets may end
 * the process. Creating calls remove their file again on a later failure; rewrite_file reports
 * whether the file may have changed.
 */
#include "platform/files.h"
#include "platform/posix/handle.h"
#include "platform/read_loop.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>

namespace qel::platform {
namespace fs = std::filesystem;

namespace {
using posix::Fd;

// A name holding NUL would be cut short by the C interface; refuse it before any system call.
std::optional<SysError> bad_name(const fs::path& p) {
  // A path keeps an embedded NUL in native(), so this catches what c_str() would silently cut
  // short.
  if (p.native().find('\0') != std::string::npos) return sys_error(EINVAL);
  return std::nullopt;
}


// The crash-test seam (see files.h): budgets read once from the environment, and what has
// been spent of them.
struct KillBudget {
  // The largest uint64 value marks the seam as off.
  std::uint64_t limit;
  std::atomic<std::uint64_t> spent{0};
  explicit KillBudget(const char* variable) : limit(std::numeric_limits<std::uint64_t>::max()) {
    // Parsed as decimal; text that is not a number gives 0.
    if (const char* v = std::getenv(variable); v && *v) limit = std::strtoull(v, nullptr, 10);
  }
  // How much of `wanted` may still be spent; the caller dies after spending it when short.
  std::uint64_t allow(std::uint64_t wanted) {
    if (limit == std::numeric_limits<std::uint64_t>::max()) return wanted;
    // Spent grows by the full request: with limit 100, spent 90 and 30 wanted, 10 is returned and
    // every later call gets 0.
    std::uint64_t before = spent.fetch_add(wanted);
    return before >= limit ? 0 : std::min(wanted, limit - before);
  }
  // Counts one event; true when that one reaches the limit.
  bool spend_one() {
    if (limit == std::numeric_limits<std::uint64_t>::max()) return false;
    // With limit 3 the third call sees fetch_add return 2, and 2 + 1 reaches the limit.
    return spent.fetch_add(1) + 1 >= limit;
  }
};

KillBudget& bytes_budget() {
  // A function-local static is built once, on first use, so the variable is read at the first
  // write or rename.
  static KillBudget b("QEL_TEST_KILL_AFTER_BYTES");
  return b;
}

KillBudget& renames_budget() {
  static KillBudget b("QEL_TEST_KILL_AFTER_RENAMES");
  return b;
}

// SIGKILL cannot be caught, so nothing runs after it, as in a real crash; _exit with 137 covers
// the call returning.
[[noreturn]] void die_now() {
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

// Writes all bytes, repeating short and interrupted writes.
int write_fully(int fd, std::span<const std::uint8_t> bytes) {
  size_t done = 0;
  // write may store fewer bytes than asked; the loop resumes at `done`, retries EINTR and returns
  // any other errno, or 0.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
  const std::uint64_t allowed = bytes_budget().allow(bytes.size());
  if (allowed == bytes.size()) return write_fully(fd, bytes);
  (void)write_fully(fd, bytes.first(static_cast<size_t>(allowed)));
  die_now();
}

std::uint64_t to_ms(const struct timespec& t) {
  // Times before 1970 give 0; nanoseconds are truncated, so 2 s and 999999999 ns give 2999 ms.
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode))
    info.kind = FileKind::File;
  else if (S_ISDIR(st.st_mode))
    info.kind = FileKind::Directory;
  else if (S_ISLNK(st.st_mode))
    info.kind = FileKind::Symlink;
  else
    info.kind = FileKind::Other;
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.mtime_ms = to_ms(st.st_mtim);
  return info;
}

SysResult<void> fail(int code) { return std::unexpected(sys_error(code)); }

SysResult<void> move_entry(const fs::path& from, const fs::path& to, RenameMode mode) {
  if (mode == RenameMode::Replace) {
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_sys_error());
    return {};
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL or ENOSYS means the file system or kernel lacks RENAME_NOREPLACE; any other error,
  // EEXIST among them, is final.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_sys_error());
  // A file system without the flag: a new name that fails when taken, then the old one dropped.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return std::unexpected(last_sys_error());
  // Only a regular file can take a second name here; lstat makes a symbolic link count as not
  // regular.
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  // link fails with EEXIST when the target name is taken, which gives the no-replace check.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(last_sys_error());
  // If the old name cannot be dropped, the new one is removed so the file keeps only its old name.
  if (::unlink(from.c_str()) != 0) {
    int e = errno;
    ::unlink(to.c_str());
    return fail(e);
  }
  return {};
}

}  // namespace

SysResult<Bytes> read_file(const fs::path& path, std::uint64_t max_bytes) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_sys_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_sys_error());
  // Opening a folder read-only succeeds on Linux, so it is refused here by its type.
  if (S_ISDIR(st.st_mode)) return std::unexpected(sys_error(EISDIR));
  // A negative size is passed to read_bounded as 0.
  std::uint64_t hint = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return read_bounded(hint, max_bytes, false,
                      [&](std::uint8_t* into, std::size_t n) { return posix::read_once(fd.get(), into, n); });
}

namespace {

SysResult<void> write_whole(const fs::path& path, std::span<const std::uint8_t> bytes, bool sync) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  // O_TRUNC empties an existing file before writing; the mode 0666 is reduced by the umask.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(last_sys_error());
  if (int e = write_all(fd.get(), bytes)) return fail(e);
  if (sync && ::fsync(fd.get()) != 0) return std::unexpected(last_sys_error());
  if (fd.close() != 0) return std::unexpected(last_sys_error());
  return {};
}

}  // namespace

SysResult<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_whole(path, bytes, false);
}

SysResult<void> write_file_synced(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return write_whole(path, bytes, true);
}

SysResult<void> sync_folder(const fs::path& path) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // O_DIRECTORY makes a name that is not a folder fail; fsync on the folder persists its entries,
  // such as a name just renamed into it.
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return std::unexpected(last_sys_error());
  return {};
}

namespace {

SysResult<void> create_new(const fs::path& path, std::span<const std::uint8_t> bytes, bool sync) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  // O_EXCL fails with EEXIST when any entry has the name, a symbolic link included, so the file
  // unlinked below was created by this call.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(last_sys_error());
  int e = write_all(fd.get(), bytes);
  // Only the first error is kept: a failed sync or close counts only when the write succeeded.
  if (e == 0 && sync && ::fsync(fd.get()) != 0) e = errno;
  if (fd.close() != 0 && e == 0) e = errno;
  if (e != 0) {
    ::unlink(path.c_str());
    return fail(e);
  }
  return {};
}

}  // namespace

SysResult<void> create_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return create_new(path, bytes, false);
}

SysResult<void> create_new_file_synced(const fs::path& path, std::span<const std::uint8_t> bytes) {
  return create_new(path, bytes, true);
}

SysResult<void> can_open_for_append(const fs::path& path) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_sys_error());
  return {};
}

std::expected<void, RewriteFailure> rewrite_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // Failures before the first byte is written are reported as untouched, later ones as changed.
  auto untouched = [](int code) { return std::unexpected(RewriteFailure{sys_error(code), false}); };
  auto changed = [](int code) { return std::unexpected(RewriteFailure{sys_error(code), true}); };
  if (auto e = bad_name(path)) return std::unexpected(RewriteFailure{*e, false});
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) return untouched(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return untouched(errno);
  if (!S_ISREG(st.st_mode)) return untouched(EINVAL);
  const off_t old_size = st.st_size, new_size = static_cast<off_t>(bytes.size());
  // Growing from 10 to 25 bytes reserves bytes 0 to 25 first; shrinking from 25 to 10 relies on
  // the truncate after the write.
  if (new_size > old_size) {
    // Blocks taken now (not a sparse end), so a full disk refuses here; a partial extension is
    // cut back, leaving the old bytes as they were.
    if (int e = ::posix_fallocate(fd.get(), 0, new_size); e != 0) {
      (void)::ftruncate(fd.get(), old_size);
      // posix_fallocate returns its error number instead of setting errno.
      return untouched(e);
    }
  }
  // lseek returns the new offset, which must be 0 for the bytes to start at the file's beginning.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return changed(errno);
  if (int e = write_all(fd.get(), bytes)) return changed(e);
  // The truncate cuts off old bytes past the new end when the file shrinks; fsync then flushes the
  // content.
  if (::ftruncate(fd.get(), new_size) != 0 || ::fsync(fd.get()) != 0) return changed(errno);
  if (fd.close() != 0) return changed(errno);
  return {};
}

bool read_only(const fs::path&) { return false; }

SysResult<void> rename_file(const fs::path& from, const fs::path& to, RenameMode mode) {
  if (auto e = bad_name(from)) return std::unexpected(*e);
  if (auto e = bad_name(to)) return std::unexpected(*e);
  auto r = move_entry(from, to, mode);
  // Only a successful rename counts toward the budget, and the process dies after that rename is
  // complete.
  if (r && renames_budget().spend_one()) die_now();
  return r;
}

SysResult<void> hard_link(const fs::path& existing, const fs::path& link) {
  if (auto e = bad_name(existing)) return std::unexpected(*e);
  if (auto e = bad_name(link)) return std::unexpected(*e);
  if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) != 0) return std::unexpected(last_sys_error());
  return {};
}

SysResult<void> copy_file(const fs::path& from, const fs::path& to) {
  if (auto e = bad_name(from)) return std::unexpected(*e);
  if (auto e = bad_name(to)) return std::unexpected(*e);
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(last_sys_error());
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::unexpected(last_sys_error());
  // The source is checked through its open descriptor: a folder fails with EISDIR, any other
  // non-regular file with EINVAL.
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  // The target is created exclusively with the source's permission bits, which the umask may
  // narrow.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (out.get() < 0) return std::unexpected(last_sys_error());
  int e = 0;
  std::uint8_t chunk[65536];
  for (;;) {
    ssize_t n = ::read(in.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      e = errno;
      break;
    }
    if (n == 0) break;
    if ((e = write_all(out.get(), {chunk, static_cast<size_t>(n)})) != 0) break;
  }
  if (e == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::fchmod(out.get(), st.st_mode & 07777);
    if (::futimens(out.get(), times) != 0) e = errno;
  }
  if (out.close() != 0 && e == 0) e = errno;
  if (e != 0) {
    ::unlink(to.c_str());
    return fail(e);
  }
  return {};
}

SysResult<void> remove_file(const fs::path& path) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  if (::unlink(path.c_str()) != 0) return std::unexpected(last_sys_error());
  return {};
}

SysResult<void> create_dirs(const fs::path& path) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(ec.value());
  // create_directories reports nothing when the last part exists as something else.
  struct stat st {};
  // stat follows links, so a symbolic link to a folder counts as a folder.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_sys_error());
  if (!S_ISDIR(st.st_mode)) return fail(EEXIST);
  return {};
}

SysResult<FileInfo> file_info(const fs::path& path, bool follow_links) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  struct stat st {};
  // lstat describes a symbolic link itself, giving FileKind::Symlink; stat describes its target.
  int r = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (r != 0) return std::unexpected(last_sys_error());
  return info_of(st);
}

SysResult<FileId> file_id(const fs::path& path) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_sys_error());
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

SysResult<std::vector<DirEntry>> list_dir(const fs::path& path) {
  if (auto e = bad_name(path)) return std::unexpected(*e);
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return std::unexpected(last_sys_error());
  std::vector<DirEntry> entries;
  int dfd = ::dirfd(dir);
  for (;;) {
    // readdir returns null both at the end and on error; clearing errno first tells the two apart.
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (!d) {
      int e = errno;
      ::closedir(dir);
      if (e != 0) return std::unexpected(sys_error(e));
      return entries;
    }
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = std::move(name);
    struct stat st {};
    // fstatat against the folder's descriptor reads each entry without following links; a failure
    // leaves info at its zero defaults with ok false.
    if (::fstatat(dfd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      entry.info = info_of(st);
    else
      entry.ok = false;
    entries.push_back(std::move(entry));
  }
}

}  // namespace qel::platform
