#pragma once
#include <QDateEdit>

// The date picker of every window: a date field with a drop-down calendar that
// holds every date the exchange file and the store can hold (years 1 to 9999, not
// Qt's default that starts in September 1752), so a date is never changed unless
// the user changes it; and that leaves the mouse wheel to the page under it unless
// the user is working in it. Its calendar is Chinese whatever the user's locale.
class TDatePicker : public QDateEdit {
  Q_OBJECT
 public:
  explicit TDatePicker(QWidget* parent = nullptr);

  static QDate earliest() { return QDate(1, 1, 1); }
  static QDate latest() { return QDate(9999, 12, 31); }

 protected:
  void wheelEvent(QWheelEvent* event) override;
};
