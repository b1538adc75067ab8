/*
 * Seals bytes with AES-256-GCM under a 32-byte per-user key kept in a file whose folder and file
 * must be owned by this user and closed to group and others. protect_bytes loads the key, creating
 * folder and key on first use, and builds magic, random nonce, cipher text and tag into one blob.
 * unprotect_bytes checks size and magic, loads the key without creating anything and answers
 * nullopt on any failure, including a wrong tag.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/folders.h"
#include "platform/random.h"

namespace qel::platform {
namespace fs = std::filesystem;

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// The blob: magic, nonce, cipher text, tag. The magic is also the authenticated data.
constexpr std::array<std::uint8_t, 4> kMagic = {'Q', 'P', 'B', '1'};

using Key = std::array<std::uint8_t, kKeySize>;

std::mutex key_mutex;

// The folder or file must belong to this user and grant nothing to group or others.
bool private_to_user(const struct stat& st) {
  return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

SysResult<void> check_folder(const fs::path& folder) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in place of the folder fails the S_ISDIR test
  // with ENOTDIR.
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(last_sys_error());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(sys_error(ENOTDIR));
  if (!private_to_user(st)) return std::unexpected(sys_error(EPERM));
  return {};
}

SysResult<Key> read_key(const fs::path& file) {
  // O_NOFOLLOW makes the open fail when the key file is a symbolic link; fstat on the open
  // descriptor then checks the very file that is read.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_sys_error());
  std::unique_ptr<int, void (*)(int*)> guard(&fd, [](int* f) { ::close(*f); });
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(last_sys_error());
  if (!S_ISREG(st.st_mode) || !private_to_user(st)) return std::unexpected(sys_error(EPERM));
  // Any size but exactly 32 bytes is refused rather than truncated or padded.
  if (st.st_size != static_cast<off_t>(kKeySize)) return std::unexpected(sys_error(EINVAL));
  Key key{};
  size_t done = 0;
  while (done < key.size()) {
    ssize_t n = ::read(fd, key.data() + done, key.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(n < 0 ? last_sys_error() : sys_error(EINVAL));
    done += static_cast<size_t>(n);
  }
  return key;
}

// Writes a fresh key under a temporary name and links it into place, so that a reader never
// sees a half-written key and two writers agree on whichever key came first.
SysResult<void> make_key(const fs::path& file) {
  Key key{};
  if (auto r = fill_random(key); !r) return std::unexpected(r.error());
  fs::path tmp = file;
  // The pid suffix and O_EXCL keep concurrent processes from sharing one temporary file; mode 0600
  // satisfies private_to_user.
  tmp += ".new" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(last_sys_error());
  bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  int write_errno = ok ? 0 : (errno ? errno : EIO);
  // A close failure counts only when nothing failed before, so the first error is the one
  // reported.
  if (::close(fd) != 0 && ok) {
    ok = false;
    write_errno = errno;
  }
  // link never replaces an existing file: EEXIST means another writer placed its key first, which
  // is accepted, and load_key then rereads whichever key is in place.
  if (ok && ::link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
    ok = false;
    write_errno = errno;
  }
  ::unlink(tmp.c_str());
  if (!ok) return std::unexpected(sys_error(write_errno));
  return {};
}

SysResult<Key> load_key(bool create) {
  std::lock_guard lock(key_mutex);
  fs::path file = protect_key_file();
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  if (create) {
    std::error_code ec;
    // Ancestor errors are ignored here; the mkdir below decides, and it creates the last folder
    // itself with mode 0700 so that it meets private_to_user.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_sys_error());
  }
  if (auto r = check_folder(folder); !r) return std::unexpected(r.error());
  auto key = read_key(file);
  // Only a missing key file, when create is set, leads to a new key; any other failure, such as a
  // wrong owner or size, is answered as is.
  if (key || !create || key.error().code != ENOENT) return key;
  if (auto r = make_key(file); !r) return std::unexpected(r.error());
  return read_key(file);
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
  CipherCtx() = default;
  CipherCtx(const CipherCtx&) = delete;
  CipherCtx& operator=(const CipherCtx&) = delete;
};

int as_int(size_t n) { return static_cast<int>(n); }

}  // namespace

fs::path protect_key_file() {
  if (const char* v = std::getenv("QEL_PROTECT_KEY"); v && *v) return fs::path(v);
  return local_app_data_dir() / "QEL-Keys" / "protect.key";
}

SysResult<std::vector<std::uint8_t>> protect_bytes(std::span<const std::uint8_t> plain) {
  if (plain.size() > (1u << 30)) return std::unexpected(sys_error(EFBIG));
  auto key = load_key(true);
  if (!key) return std::unexpected(key.error());
  // The blob is 32 bytes longer than the plain text: 4 magic, 12 nonce, 16 tag; e.g. 10 plain
  // bytes make a 42-byte blob.
  std::vector<std::uint8_t> blob(kMagic.size() + kNonceSize + plain.size() + kTagSize);
  std::copy(kMagic.begin(), kMagic.end(), blob.begin());
  std::uint8_t* nonce = blob.data() + kMagic.size();
  if (auto r = fill_random({nonce, kNonceSize}); !r) return std::unexpected(r.error());
  std::uint8_t* out = nonce + kNonceSize;
  CipherCtx c;
  int len = 0;
  // An update with a null output feeds the magic as authenticated data; GCM adds no padding, so
  // Final writes no bytes and the tag lands right after the cipher text at out + plain.size().
  bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, as_int(kNonceSize), nullptr) == 1 &&
            EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key->data(), nonce) == 1 &&
            EVP_EncryptUpdate(c.ctx, nullptr, &len, kMagic.data(), as_int(kMagic.size())) == 1 &&
            EVP_EncryptUpdate(c.ctx, out, &len, plain.data(), as_int(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(c.ctx, out + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, as_int(kTagSize), out + plain.size()) == 1;
  if (!ok) return std::unexpected(sys_error(EIO));
  return blob;
}

std::optional<std::vector<std::uint8_t>> unprotect_bytes(std::span<const std::uint8_t> blob) {
  // The smallest blob, 32 bytes, holds empty plain text; the upper bound admits every blob
  // protect_bytes can make.
  if (blob.size() < kMagic.size() + kNonceSize + kTagSize || blob.size() > (1u << 30) + 64) return std::nullopt;
  if (!std::equal(kMagic.begin(), kMagic.end(), blob.begin())) return std::nullopt;
  auto key = load_key(false);
  if (!key) return std::nullopt;
  const std::uint8_t* nonce = blob.data() + kMagic.size();
  const std::uint8_t* cipher = nonce + kNonceSize;
  size_t cipher_size = blob.size() - kMagic.size() - kNonceSize - kTagSize;
  std::vector<std::uint8_t> tag(cipher + cipher_size, cipher + cipher_size + kTagSize);
  std::vector<std::uint8_t> plain(cipher_size);
  CipherCtx c;
  int len = 0;
  std::uint8_t end[16];
  // The tag is set before DecryptFinal_ex, which fails when it does not match magic, nonce and
  // cipher text under this key; end receives no bytes in GCM.
  bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, as_int(kNonceSize), nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key->data(), nonce) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &len, kMagic.data(), as_int(kMagic.size())) == 1 &&
            EVP_DecryptUpdate(c.ctx, plain.data(), &len, cipher, as_int(cipher_size)) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, as_int(kTagSize), tag.data()) == 1 &&
            EVP_DecryptFinal_ex(c.ctx, end, &len) == 1;
  if (!ok) return std::nullopt;
  return plain;
}

}  // namespace qel::platform
