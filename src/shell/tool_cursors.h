#pragma once
// The cursors of the tools and the icons of the tools window. The images
// are drawn here at start, so they ship inside the program; a "vlPaint.cur"
// file in the program's folder replaces the brush cursor when Qt reads it.
#include <QCursor>
#include <QIcon>

#include "drawing/mode_manager.h"

namespace vl {

QCursor toolCursor(ToolCursor c);
// The icon of a tool in the tools window.
QIcon toolIcon(int tool);

}  // namespace vl
