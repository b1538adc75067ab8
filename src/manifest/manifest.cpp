/*
 * Assembles the application manifest from the identity constants, the permission table and the
 * access list, pointing at the caller's asset set, which must outlive it.
 */
#include "manifest/manifest.h"

namespace qel {

AppManifest build_app_manifest(const AssetSet& assets) {
  AppManifest m;
  m.package = package_info();
  m.windows = {kMainWindow};
  m.installer_icons.assign(std::begin(kInstallerIcons), std::end(kInstallerIcons));
  m.default_window_icon = load_default_window_icon();
  m.assets = &assets;
  m.permission_manifests.emplace(std::string(kAppAclKey), build_app_permissions());
  m.access = build_access_list();  // the last piece
  return m;
}

}  // namespace qel
