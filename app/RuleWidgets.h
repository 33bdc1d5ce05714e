#pragma once
#include <QHash>
#include <QLabel>
#include <QWidget>

// A thin red underline along the bottom edge of a field that has an open point:
// the paper form keeps its look, the field only gets a mark under its text. A
// child of the field, so it moves and stretches with it; the mouse goes through.
class TRuleMarker : public QWidget {
  Q_OBJECT
 public:
  explicit TRuleMarker(QWidget* field);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();
};

// The line between the two button groups that says how many points of the
// application are open, or that it is complete. A click on it asks to go to the
// open fields. Where the room between the groups is short, it says the same in
// fewer words (down to "3项", which it always has room for), never a cut
// character; its whole text is its tooltip, and what assistive technology reads
// as its description and text.
class TRuleStatus : public QLabel {
  Q_OBJECT
 public:
  explicit TRuleStatus(QWidget* parent = nullptr);
  // `open` points; `pressing` shows them as needing attention (not on a form the
  // user has not typed into yet).
  void showCount(int open, bool pressing);
  int count() const { return m_count; }
  // What the line says in full, whatever it shows.
  QString fullText() const;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void showFittingText();
  void keepRoomForTheShortestText();
  int widthOf(const QString& text);

  int m_count = -1;
  bool m_pressing = false;
  QHash<QString, int> m_widths;  // of the texts shown so far, in the line's font
};

inline const QString kRuleStatusOpenText = QStringLiteral("尚有%1项需要补充或核对");
inline const QString kRuleStatusCompleteText = QStringLiteral("申请资料已填写完整");
inline const QString kRuleStatusTip = QStringLiteral("单击或按F8转到需要补充或核对的项目");
