// The application manifest: everything the shell is told before its event loop starts.
// Built once from constants (build_app_manifest); read-only afterwards.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/access.h"
#include "manifest/assets.h"
#include "manifest/identity.h"
#include "manifest/permissions.h"

namespace qel {

struct AppManifest {
  PackageInfo package;
  std::string_view product_name = kProductName;
  std::string_view executable_name = kExecutableName;
  std::string_view identifier = kIdentifier;
  std::vector<WindowDefinition> windows;
  std::string_view security_policy = kSecurityPolicy;
  bool page_scripts = true;       // the shell puts its page interface into every page
  std::string_view front_end = "../ui";
  std::vector<std::string_view> installer_icons;
  std::optional<WindowIcon> default_window_icon;
  const AssetSet* assets = nullptr;  // not owned; lives for the whole run
  std::map<std::string, PermissionManifest> permission_manifests;  // `__app-acl__`
  AccessList access;
};

AppManifest build_app_manifest(const AssetSet& assets);

}  // namespace qel
