#pragma once

#include <QIcon>

class QApplication;

namespace np {

// The player's dark look: Fusion with a dark palette and neon accents.
void ApplyNeonplayLook(QApplication& app);
const QString& NeonplayStyleSheet();

enum class TToolGlyph { Open, Export, Play, Stop, Loop, First, Next, Prior, Last, FullScreen };
// Tool button pictures, drawn in code.
QIcon ToolIcon(TToolGlyph glyph);

}  // namespace np
