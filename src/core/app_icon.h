#pragma once

#include <QImage>

namespace np {

// The program's icon: a 32 × 32 neon sign (a glowing ring around a lit "N") on a transparent
// ground. Drawn in code, so the same picture serves the window and exported frames.
QImage AppIcon();
// The same drawing at `size` × `size` pixels, for the desktop's icon sizes.
QImage AppIcon(int size);

inline constexpr int kIconPictureWidth = 35;
inline constexpr int kIconPictureHeight = 30;
// The icon picture `Image2`: the icon stretched to 35 × 30, transparent where the icon is.
QImage IconPicture();

}  // namespace np
