/*
 * Constructs the search dialog, setting nothing beyond its parent and object name.
 */
#include "db/Searchreg.h"

TfrmSearchReg* frmSearchReg = nullptr;

TfrmSearchReg::TfrmSearchReg(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("frmSearchReg")); }
