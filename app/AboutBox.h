#pragma once
#include <QString>

class QWidget;
class Tdm;

namespace ondrevel {

// What the program says about itself (F1 in the main window): its name and
// version, the database `data` works on, and where it keeps the recovery files
// and the settings, so a user or an administrator can find them.
inline const QString kAboutTitle = QStringLiteral("关于");
QString aboutText(const Tdm* data);
void showAboutBox(QWidget* owner, const Tdm* data);

}  // namespace ondrevel
