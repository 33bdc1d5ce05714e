#pragma once
#include <QLineEdit>

// Placeholder until the input-control work lands: the single-line field of every window.
class TDigiEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TDigiEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
};
