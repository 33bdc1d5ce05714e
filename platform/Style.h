#pragma once

namespace ondrevel {

// Gives the program's windows Qt's Windows style: the classic Windows controls
// the program's users know from its Windows original. A style the user names
// in QT_STYLE_OVERRIDE is kept. Called before the first window is made.
void applyProgramStyle();

}  // namespace ondrevel
