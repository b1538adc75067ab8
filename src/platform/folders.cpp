/*
 * Derives the Documents and Downloads folders by appending a fixed name to the user profile
 * folder, passing its absence through.
 */
#include "platform/folders.h"

namespace qel::platform {

namespace fs = std::filesystem;

std::optional<fs::path> documents_dir() {
  auto p = user_profile_dir();
  if (!p) return std::nullopt;
  return *p / "Documents";
}

std::optional<fs::path> downloads_dir() {
  auto p = user_profile_dir();
  if (!p) return std::nullopt;
  return *p / "Downloads";
}

}  // namespace qel::platform
