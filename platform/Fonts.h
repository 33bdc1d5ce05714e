#pragma once
#include <QFont>
#include <QString>

namespace ondrevel {

// Maps the Windows font names the forms use ("宋体", "黑体", "楷体_GB2312") to the
// CJK fonts of a Linux desktop, so the forms keep their look.
void installFontSubstitutions();

// A font of the forms by its Windows name and height in pixels. Where one of the
// name's substitutes is installed it comes first in the font's families, ahead
// of the name itself: the font is drawn with the same face, but looking it up
// does not first search the whole font list for fallbacks of a name that no
// installed font carries (a few million instructions per name and script,
// before the first window could show).
QFont formFont(const QString& name, int pixels, bool bold = false);

}  // namespace ondrevel
