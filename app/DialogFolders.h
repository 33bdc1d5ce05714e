#pragma once
#include <QString>

namespace ondrevel {

// Where the Import and Export dialogs open: in the folder the user last chose a
// file in with the same dialog (kept per user in ondrevel/folders.ini under the
// configuration folder, so it outlasts the run), the first time in the user's
// documents folder (the desktop's, e.g. ~/文档), or the home folder when there
// is none.
enum class DialogKind { Import, Export };

QString dialogFoldersPath();
QString dialogStartFolder(DialogKind kind);
// Keeps the folder of `chosenFile`. Nothing is said when it cannot be kept: the
// dialog then opens in the documents folder next time.
void rememberDialogFolder(DialogKind kind, const QString& chosenFile);

}  // namespace ondrevel
