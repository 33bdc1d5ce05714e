#pragma once
// Qt's own widgets (the file dialogs, the standard buttons) in Chinese, whatever
// the user's locale: the program's whole interface is Chinese.
class QCoreApplication;

namespace ondrevel {

// Installs Qt's Chinese catalogue, and after it the few texts of Qt's widgets that
// the catalogue shipped with this Qt lacks. Calling it again changes nothing.
void installQtChineseTexts(QCoreApplication& app);

}  // namespace ondrevel
