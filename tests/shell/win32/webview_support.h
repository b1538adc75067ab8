// What the web view tests share: the message loop run until something happened, and the
// program's real asset answers.
#pragma once
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "manifest/assets.h"
#include "manifest/manifest.h"
#include "shell/shell.h"

namespace qel::test {

// Runs the message loop until `done` holds or `seconds` have passed; answers `done()`.
inline bool pump_until(const std::function<bool()>& done, int seconds = 5) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (done()) return true;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return done();
}

// The embedded pages answered as the program answers them, with nonces counting up.
inline shell::AssetResolver real_assets() {
  auto nonce = std::make_shared<std::uint64_t>(1000);
  return [nonce](std::string_view path) {
    static const AppManifest manifest = build_app_manifest(embedded_assets());
    auto a = answer_asset_request(*manifest.assets, path, manifest.security_policy, [nonce] { return ++*nonce; });
    shell::AssetResponse r;
    if (!a) {
      r.status = 404;
      return r;
    }
    r.headers.emplace_back("Content-Type", a->content_type);
    if (a->policy) r.headers.emplace_back("Content-Security-Policy", *a->policy);
    r.body = std::move(a->body);
    return r;
  };
}

}  // namespace qel::test
