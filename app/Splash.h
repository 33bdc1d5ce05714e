#pragma once
#include <QString>
#include <QWidget>

class QLabel;
class TCGauge;

// The version text the splash sets and the main window's caption carries.
extern QString VersionText;

// The start-up window: a picture, a shadowed title with the version, and a gauge.
class TfrmSplash : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSplash(QWidget* parent = nullptr);

  QLabel* Image = nullptr;
  TCGauge* ProcessBar = nullptr;
  QLabel* Label1 = nullptr;  // the silver shadow
  QLabel* Label2 = nullptr;  // the black title above it

 private:
  void FormCreate();
};

extern TfrmSplash* frmSplash;
