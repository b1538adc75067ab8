/*
 * Tests the start-up pieces. It checks run_program's exit code for a bare --grant and builds the
 * app manifest on a dedicated thread with a large stack. It also checks the shell configuration
 * derived from the manifest and the random nonce source. The stack check uses pthread calls, so
 * this file targets a POSIX build.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <regex>

#include "main/start.h"
#include "manifest/manifest.h"

namespace qel {
namespace {

// --grant without its further arguments ends with code 2, and adding --tray does not change that.
TEST(Start, GrantAloneEndsWithTwo) {
  EXPECT_EQ(run_program({"qel-helper", "--grant"}), 2);
  EXPECT_EQ(run_program({"qel-helper", "--grant", "--tray"}), 2);
}

// The callback reads the stack size of the thread it runs on, which proves it runs on the manifest
// thread; an exception thrown inside comes back as an error with a fixed prefix instead of
// escaping.
TEST(Start, ManifestThreadHasAnEightMebibyteStack) {
  size_t stack = 0;
  auto m = build_on_manifest_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return build_app_manifest(embedded_assets());
  });
  ASSERT_TRUE(m);
  EXPECT_GE(stack, kManifestStack);
  EXPECT_EQ(m->access.allowed.size(), 123u);

  auto failed = build_on_manifest_thread([]() -> AppManifest { throw std::runtime_error("boom"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "failed to create the application manifest: boom");
}

TEST(Start, ShellConfigurationFromTheManifest) {
  AppManifest m = build_app_manifest(embedded_assets());
  std::uint64_t n = 7;
  // shell_config takes a function that supplies numbers; here it counts up from 8.
  shell::Config c = shell_config(m, [&] { return ++n; });
  EXPECT_EQ(c.name, "QEL 도우미");
  EXPECT_EQ(c.version, "0.1.13");
  EXPECT_EQ(c.identifier, "kr.molvi.qel.helper");
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.windows[0].page, "index.html");
  EXPECT_EQ(c.windows[0].width, 760);
  EXPECT_EQ(c.windows[0].min_height, 480);
  EXPECT_FALSE(c.windows[0].visible);
  ASSERT_TRUE(c.icon);
  EXPECT_EQ(c.icon->rgba.size(), size_t{c.icon->width} * c.icon->height * 4);

  // judge admits the main window on the local page, refuses the watch window for info, and refuses
  // a remote page even in main.
  EXPECT_TRUE(c.judge({"main", "main", true, "qel://localhost/"}, "info"));
  EXPECT_FALSE(c.judge({"watch", "watch", true, "qel://localhost/watch.html"}, "info"));
  EXPECT_FALSE(c.judge({"main", "main", false, "https://elsewhere.invalid/"}, "info"));

  auto page = c.assets("/");
  EXPECT_EQ(page.status, 200);
  std::map<std::string, std::string> headers(page.headers.begin(), page.headers.end());
  EXPECT_EQ(headers["Content-Type"], "text/html");
  std::smatch nonce;
  // The nonce in the page's policy header must also appear in the HTML body, so the page's tags
  // carry the same value the policy allows.
  ASSERT_TRUE(std::regex_search(headers["Content-Security-Policy"], nonce, std::regex("'nonce-([0-9]+)'")));
  EXPECT_NE(page.body.find("nonce=\"" + nonce[1].str() + "\""), std::string::npos);
  EXPECT_TRUE(headers["Content-Security-Policy"].starts_with("default-src 'self'; script-src 'self' 'sha256-"));

  // A script asset gets a Content-Type header and no other header.
  auto script = c.assets("/app.js");
  EXPECT_EQ(script.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "text/javascript"}}));
}

TEST(Start, NoncesFromTheRandomSourceDiffer) { EXPECT_NE(random_nonce(), random_nonce()); }

}  // namespace
}  // namespace qel
