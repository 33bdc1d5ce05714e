#pragma once
#include <QWidget>

// The splash screen's progress gauge: a black bar on white with the percentage
// done written in the middle, percentage = floor(100 * progress / maximum).
class TCGauge : public QWidget {
  Q_OBJECT
 public:
  // It paints every pixel of its rectangle: nothing beneath it is painted first.
  explicit TCGauge(QWidget* parent = nullptr);

  int maxValue() const { return m_max; }
  void setMaxValue(int max);
  int progress() const { return m_progress; }
  void setProgress(int progress);
  void addProgress(int delta) { setProgress(m_progress + delta); }
  int percentDone() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintNow(int shownBefore);

  int m_max = 100;
  int m_progress = 0;
};
