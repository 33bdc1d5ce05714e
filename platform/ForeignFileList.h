#pragma once

class QFileDialog;

namespace ondrevel {

// Qt's file dialogs leave out every file whose name is not UTF-8 (an archive made
// on Windows unpacks its names as GBK bytes). This adds to `dialog`, under its own
// list, a list of such files in the folder it shows, by their names decoded as
// GBK, filtered by the chosen file type; it shows only while there are some.
// Choosing one puts its shown name into the dialog's file name box, a double
// click opens it; existingFileName() finds the file again from that name.
void addForeignFileList(QFileDialog& dialog);

}  // namespace ondrevel
