#pragma once

namespace ondrevel {

// Maps the Windows font names the forms use ("宋体", "黑体", "楷体_GB2312") to the
// CJK fonts of a Linux desktop, so the forms keep their look.
void installFontSubstitutions();

}  // namespace ondrevel
