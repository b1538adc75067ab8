// What the asset generator compiles in besides the table itself.
#pragma once
#include <cstdint>
#include <span>

namespace qel {

// The application icon as raw pixels (RGBA, rows from the top); empty when the build had none.
struct EmbeddedIcon {
  std::span<const unsigned char> rgba;
  std::uint32_t width;
  std::uint32_t height;
};

EmbeddedIcon embedded_icon();

}  // namespace qel
