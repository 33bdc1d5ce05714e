#pragma once
#include <QColor>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;

// A code field and a choice list side by side, kept in step through a list of
// "code=text" pairs: entry i of Items() belongs to entry i of the choice list.
//
// Typing a code selects the first pair whose code begins with the typed text
// (letter case counts); choosing a text puts its code into the code field; leaving
// the control makes the code field agree with the chosen text. Enter in either part
// moves on to the next control, as Tab does.
//
// OnChange fires once after each change either part makes: the user typing or
// choosing, and a write of Code, Text or Index that changes something. Writes set
// both parts from the exact pair, without the prefix search of typing. ONExit fires
// when the focus leaves the control, after the code field has been brought in step.
class TEditComboBox : public QWidget {
  Q_OBJECT
 public:
  explicit TEditComboBox(QWidget* parent = nullptr);

  // Appends the pair code=text and the text to the choice list.
  void AddItem(const QString& code, const QString& text);
  // Empties the pairs and the choice list.
  void ClearItem();

  QString Code() const;
  // Sets the code field and shows the text paired with exactly that code (none
  // when no pair has it).
  void SetCode(const QString& code);

  // The shown text of the choice list.
  QString Text() const;
  // A text of the list selects it and puts its code into the code field; any other
  // text empties both.
  void SetText(const QString& text);

  // The selected position of the choice list, -1 for none.
  int Index() const;
  // -1 empties both parts; a position of the list selects it and puts its code into
  // the code field.
  void SetIndex(int index);

  int EditWidth() const;
  // Widens or narrows the code field; the choice list follows it, 8 pixels to its
  // right, and reaches the control's right edge.
  void SetEditWidth(int width);

  QStringList Items() const { return m_items; }
  // Replaces the pairs and refills the choice list with their texts, so the two
  // never fall out of step; the code field keeps its text and the pair with exactly
  // that code, if any, is shown.
  void SetItems(const QStringList& items);

  QColor Color() const { return m_color; }
  void SetColor(const QColor& color);

  QLineEdit* codeField() const { return m_code; }
  QComboBox* textList() const { return m_list; }

  QSize sizeHint() const override;

 signals:
  void OnChange();
  void ONExit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  static QString codeOf(const QString& pair);
  static QString textOf(const QString& pair);
  int indexOfCode(const QString& code) const;
  void codeTyped(const QString& code);
  void textChosen(int index);
  void placeParts();
  void followCodeFieldHeight();
  // Sets both parts without firing anything; tells whether anything changed.
  bool showPair(const QString& code, int index);

  QLineEdit* m_code;
  QComboBox* m_list;
  QStringList m_items;
  QColor m_color;
};
