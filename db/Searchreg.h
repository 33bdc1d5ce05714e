#pragma once
#include <QDialog>

// The search dialog (shell until the dialog is built).
class TfrmSearchReg : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSearchReg(QWidget* parent = nullptr);
  bool Selected = false;
  int SelectedSerialNo = 0;
};

extern TfrmSearchReg* frmSearchReg;
