#include "controls/ComboboxexAccessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>

TComboBoxExAccessible::TComboBoxExAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ComboBox) {}

QAccessibleInterface* TComboBoxExAccessible::factory(const QString& className, QObject* object) {
  if (className == QLatin1String("TComboBoxEx") && object && object->isWidgetType())
    return new TComboBoxExAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

QComboBox* TComboBoxExAccessible::comboBox() const { return static_cast<QComboBox*>(widget()); }

// Child 0 is the list, child 1 the edit part of an editable box.
int TComboBoxExAccessible::childCount() const { return comboBox()->isEditable() ? 2 : 1; }

QAccessibleInterface* TComboBoxExAccessible::child(int index) const {
  if (index == 0) return QAccessible::queryAccessibleInterface(comboBox()->view());
  if (index == 1 && comboBox()->isEditable()) {
    // Typing goes to the edit part, so that is what a screen reader announces:
    // by the box's name (also before the box has seen an event since it was named).
    QLineEdit* edit = comboBox()->lineEdit();
    if (edit->accessibleName() != widget()->accessibleName()) edit->setAccessibleName(widget()->accessibleName());
    return QAccessible::queryAccessibleInterface(edit);
  }
  return nullptr;
}

int TComboBoxExAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (!child) return -1;
  if (child->object() == comboBox()->view()) return 0;
  if (comboBox()->isEditable() && child->object() == comboBox()->lineEdit()) return 1;
  return -1;
}

QAccessibleInterface* TComboBoxExAccessible::childAt(int x, int y) const {
  if (!comboBox()->isEditable()) return nullptr;
  QLineEdit* edit = comboBox()->lineEdit();
  const QRect onScreen(edit->mapToGlobal(QPoint(0, 0)), edit->size());
  return onScreen.contains(x, y) ? child(1) : nullptr;
}

// The box is the focus proxy of its edit part, which is yet where typing goes.
QAccessibleInterface* TComboBoxExAccessible::focusChild() const {
  return comboBox()->isEditable() ? child(1) : nullptr;
}

QString TComboBoxExAccessible::text(QAccessible::Text t) const {
  switch (t) {
    case QAccessible::Name: return widget()->accessibleName();
    case QAccessible::Value: return comboBox()->currentText();
    case QAccessible::Accelerator: return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
    default: return QAccessibleWidget::text(t);
  }
}

QStringList TComboBoxExAccessible::actionNames() const { return {showMenuAction(), pressAction()}; }

QString TComboBoxExAccessible::localizedActionDescription(const QString& actionName) const {
  if (actionName == showMenuAction() || actionName == pressAction())
    return QComboBox::tr("Open the combo box selection popup");
  return QString();
}

void TComboBoxExAccessible::doAction(const QString& actionName) {
  if (actionName != showMenuAction() && actionName != pressAction()) return;
  if (comboBox()->view()->isVisible())
    comboBox()->hidePopup();
  else
    comboBox()->showPopup();
}

QStringList TComboBoxExAccessible::keyBindingsForAction(const QString&) const { return {}; }
