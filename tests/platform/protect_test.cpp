// Protection of secrets at rest: round trips, damage, the key file's rights.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "platform/protect.h"
#include "support/test_support.h"

namespace qel::platform {
namespace {
namespace fs = std::filesystem;
using test::EnvGuard;
using test::TempDir;

class Protect : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path key = dir / "keys" / "protect.key";
  EnvGuard env{"QEL_PROTECT_KEY", key.string()};
  const std::string secret = R"({"refresh":"1//0abc","email":"선수@example.com"})";

  Bytes protect(std::string_view s) {
    auto blob = protect_bytes(as_bytes(s));
    EXPECT_TRUE(blob) << blob.error().sentence;
    return blob.value_or(Bytes{});
  }
#ifndef _WIN32
  static mode_t mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
#endif
};

TEST_F(Protect, RoundTrip) {
  Bytes blob = protect(secret);
  EXPECT_EQ(std::string(blob.begin(), blob.end()).find("refresh"), std::string::npos);
  auto plain = unprotect_bytes(blob);
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->begin(), plain->end()), secret);
#ifndef _WIN32
  EXPECT_EQ(mode(key), 0600u);
  EXPECT_EQ(mode(key.parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(key), 32u);
#endif

  EXPECT_NE(protect(secret), blob);  // a fresh nonce (a fresh salt with DPAPI) every time
  EXPECT_EQ(unprotect_bytes(protect("")).value(), Bytes{});
}

TEST_F(Protect, AnyDamageAnswersNothing) {
  Bytes blob = protect(secret);
#ifdef _WIN32
  // Wine's DPAPI accepts some changed bits in the blob's header; the encrypted payload and its
  // signature at the end are checked.
  const size_t first_checked = blob.size() - 96;
#else
  const size_t first_checked = 0;
#endif
  for (size_t i = first_checked; i < blob.size(); ++i) {
    Bytes bad = blob;
    bad[i] ^= 0x01;
    EXPECT_FALSE(unprotect_bytes(bad)) << "byte " << i;
  }
  for (size_t n : {size_t{0}, size_t{3}, size_t{16}, blob.size() - 1})
    EXPECT_FALSE(unprotect_bytes(std::span(blob).first(n))) << "truncated to " << n;
#ifndef _WIN32
  Bytes longer = blob;
  longer.push_back(0);
  EXPECT_FALSE(unprotect_bytes(longer));

  // Another key: the blob no longer opens, and the new key works for new blobs.
  fs::remove(key);
  EXPECT_FALSE(unprotect_bytes(blob));  // no key at all
  EXPECT_FALSE(fs::exists(key));        // reading never makes a key
  Bytes again = protect(secret);
  EXPECT_FALSE(unprotect_bytes(blob));
  EXPECT_TRUE(unprotect_bytes(again));
#endif
}

#ifndef _WIN32
TEST_F(Protect, AKeyFileOthersCouldReadIsRefused) {
  Bytes blob = protect(secret);
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  EXPECT_FALSE(unprotect_bytes(blob));
  EXPECT_FALSE(protect_bytes(as_bytes(secret)));
  EXPECT_EQ(mode(key), 0644u);  // refused, not repaired

  ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(key.parent_path().c_str(), 0755), 0);
  EXPECT_FALSE(unprotect_bytes(blob));
  ASSERT_EQ(::chmod(key.parent_path().c_str(), 0700), 0);
  ASSERT_TRUE(unprotect_bytes(blob));

  ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);  // another owner
  EXPECT_FALSE(unprotect_bytes(blob));
  ASSERT_EQ(::chown(key.c_str(), ::geteuid(), ::getegid()), 0);

  fs::resize_file(key, 31);
  EXPECT_FALSE(unprotect_bytes(blob));
  EXPECT_FALSE(protect_bytes(as_bytes(secret)));
}

TEST_F(Protect, DefaultKeyFileIsUnderLocalAppData) {
  EnvGuard unset("QEL_PROTECT_KEY", std::nullopt), local("LOCALAPPDATA", (dir / "local").string());
  EXPECT_EQ(protect_key_file(), dir / "local" / "QEL-Keys" / "protect.key");
  Bytes blob = protect(secret);
  EXPECT_TRUE(unprotect_bytes(blob));
  EXPECT_EQ(mode(dir / "local" / "QEL-Keys"), 0700u);
}

#endif

}  // namespace
}  // namespace qel::platform
