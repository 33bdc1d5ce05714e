#include "platform/ProgramInfo.h"

namespace ondrevel {

// Given by the build from the project's version, which the package takes too.
QString programVersion() { return QStringLiteral(ONDREVEL_VERSION); }

}  // namespace ondrevel
