#pragma once
#include <QString>

namespace ondrevel {

// Who the program is to the desktop and to the package: one version for the
// window, the companion, the manuals and the package.
QString programVersion();  // "1.0.0", the package's version

// The desktop entry's name (without ".desktop"), which is also the icon's name.
inline const QString kDesktopId = QStringLiteral("org.ondrevel.Ondrevel");
// The type the desktop gives exchange files (files whose root element is
// EntrustRegister), declared by the program's shared-mime-info file.
inline const QString kExchangeMimeType = QStringLiteral("application/x-ondrevel-exchange+xml");

// The environment variable through which the launcher of an installed program
// names the folder that holds the user's local database (dbs/EntDBS.db): the
// companion then uses the window's database wherever it is started.
inline constexpr char kDataFolderVariable[] = "ONDREVEL_DATA_FOLDER";

}  // namespace ondrevel
