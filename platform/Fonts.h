#pragma once
#include <QFont>
#include <QString>

namespace ondrevel {

// Maps the Windows font names the forms use ("宋体", "黑体", "楷体_GB2312") to the
// CJK fonts of a Linux desktop, so the forms keep their look.
void installFontSubstitutions();

// A font of the forms by its Windows name and height in pixels: drawn with the
// font of that name where one is installed, else with the name's first installed
// substitute, which the font then names (looking the Windows name up first
// would search the whole font list for fallbacks of a name that no installed
// font carries: a few million instructions per name and script, before the
// first window could show). Where the face carries one-bit bitmaps for the
// size (AR PL UMing: 11 to 16 pixels) they are drawn, as Windows draws 宋体
// there; else outlines, hinted at dialog size and plain above it (see formFont).
QFont formFont(const QString& name, int pixels, bool bold = false);

}  // namespace ondrevel
