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
// first window could show). At dialog size a face's own one-bit bitmaps for
// that size are drawn where it has them (as Windows draws 宋体 there), else
// hinted outlines; text above dialog size is drawn without hinting (see formFont).
QFont formFont(const QString& name, int pixels, bool bold = false);

}  // namespace ondrevel
