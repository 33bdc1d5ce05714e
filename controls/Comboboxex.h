#pragma once
#include <QComboBox>

// Placeholder until the input-control work lands: the completing combo box.
class TComboBoxEx : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboBoxEx(QWidget* parent = nullptr) : QComboBox(parent) { setEditable(true); }
};
