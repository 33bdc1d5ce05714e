#pragma once
#include <QAccessibleWidget>

class QComboBox;

// What assistive technology hears of a TComboBoxEx. Qt's own combo box
// interface, on Linux, names the box by the text it shows (and an empty box by
// its accessible name), so a screen reader announces "胶囊剂" and not "剂型",
// and an outside program cannot find the field once it holds a value. Here the
// name is always the accessible name and the shown text is the value; the rest
// is what Qt's interface gives: the list (and the edit part) as children, and
// the action that opens the list.
class TComboBoxExAccessible : public QAccessibleWidget {
 public:
  explicit TComboBoxExAccessible(QWidget* widget);

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;
  QString text(QAccessible::Text t) const override;

  QStringList actionNames() const override;
  QString localizedActionDescription(const QString& actionName) const override;
  void doAction(const QString& actionName) override;
  QStringList keyBindingsForAction(const QString& actionName) const override;

  // The factory Qt asks for the interface of an object of a given class.
  static QAccessibleInterface* factory(const QString& className, QObject* object);

 private:
  QComboBox* comboBox() const;
};
