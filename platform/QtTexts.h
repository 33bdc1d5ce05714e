#pragma once
// Qt's own texts in Chinese, whatever the user's locale: the windows' file dialogs
// and standard buttons, and the database drivers' reasons that both the program
// and the companion pass on. The program's whole interface is Chinese.
class QCoreApplication;

namespace ondrevel {

// Installs Qt's Chinese catalogue (read when Qt first asks for a text), and after
// it the few texts of Qt's widgets that the catalogue of this Qt lacks. Calling it
// again changes nothing.
void installQtChineseTexts(QCoreApplication& app);

}  // namespace ondrevel
