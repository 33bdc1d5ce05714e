#include "cli/SafeFileName.h"

#include <QList>

#include "platform/Gb.h"

namespace ondrevel::cli {

QString safeFileBase(const QString& text) {
  QString name;
  for (const char32_t c : text.toUcs4()) {
    if (QChar::isLetterOrNumber(c) || c == U'-' || c == U'_' || c == U'.')
      name += QString::fromUcs4(&c, 1);
    else
      name += u'_';
  }
  while (name.startsWith(u'.') || name.startsWith(u'-')) name.remove(0, 1);
  while (name.endsWith(u'.')) name.chop(1);
  // File systems limit a name to 255 bytes; room is left for the extension.
  while (name.toUtf8().size() > 200) {
    name.chop(1);
    if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
  }
  while (name.endsWith(u'.')) name.chop(1);
  // Nothing but replacement marks carries no name.
  if (name.count(u'_') == name.size()) return QString();
  return name;
}

QString RunFileNames::next(const QString& acceptanceNumber, int key) {
  QString base = safeFileBase(trimControlAndBlanks(acceptanceNumber));
  if (base.isEmpty()) base = QStringLiteral("SerialNo-%1").arg(key);
  if (m_given.contains(base.toLower())) base += QStringLiteral("-SerialNo-%1").arg(key);
  m_given.insert(base.toLower());
  return base;
}

}  // namespace ondrevel::cli
