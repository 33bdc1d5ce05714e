// A storage source as it must never be: it shows a message box. The check of the
// storage layers is run on it and must refuse it.
#include <QMessageBox>

#include "platform/Dialogs.h"
