#pragma once
#include <QScrollArea>
#include <QSize>
#include <map>

// A page's scrolling sheet with a fixed scroll extent: the scroll ranges never
// follow the content. The sheet is at least the extent and otherwise as large as
// the visible area, so controls moved to the right by re-centring stay visible.
class TScrollBox : public QScrollArea {
  Q_OBJECT
 public:
  explicit TScrollBox(const QSize& extent, QWidget* parent = nullptr);
  QWidget* sheet() const { return widget(); }
  QSize extent() const { return m_extent; }

 private:
  QSize m_extent;
};

// Keeps the pages' contents centred as the window widens or narrows: every
// control directly on a sheet moves by half the change of width since the last
// resize (remainder dropped), measured against the width of the first page.
//
// A page never moves so far left that its left edge cannot be reached: its
// leftmost control stops kLeftMargin pixels from the sheet's left edge, and the
// page's horizontal scroll bar reaches the rest. What that withholds of the
// leftward moves is given back first when the window widens again, so the page
// returns to exactly where it was and re-centres as before wherever it fits.
class FunctionResizeTools {
 public:
  // The width of the first page's box after the previous resize; 0: none taken yet.
  int ReferenceWidth = 0;

  void TakeFirstWidth(const QScrollArea* box);
  void Recentre(QScrollArea* box);
  void RememberWidth(const QScrollArea* box);

  // How far the controls move for a box now `width` wide against `reference`.
  static int shiftFor(int width, int reference);

  static constexpr int kLeftMargin = 8;

 private:
  // Per box: how far its controls stand right of where re-centring alone puts them.
  std::map<const QScrollArea*, int> m_withheld;
};
