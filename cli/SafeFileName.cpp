#include "cli/SafeFileName.h"

#include "platform/Gb.h"

namespace ondrevel::cli {
namespace {

constexpr qsizetype kMaxNameBytes = 200;  // file systems allow 255; room is left for the extension

int utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

QString safeFileBase(const QString& text) {
  qsizetype at = 0;
  while (at < text.size() && (text[at] == u'.' || text[at] == u'-')) ++at;
  // The name is built a character at a time and ends where it would grow past its
  // limit: however long the text (an acceptance number may hold millions of
  // characters), no more of it is looked at than can become the name.
  QString name;
  qsizetype bytes = 0;
  while (at < text.size()) {
    char32_t c = text[at].unicode();
    qsizetype units = 1;
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[at], text[at + 1]);
      units = 2;
    }
    const bool kept = !QChar::isSurrogate(c) && (QChar::isLetterOrNumber(c) || c == U'-' || c == U'_' || c == U'.');
    const int length = kept ? utf8Length(c) : 1;
    if (bytes + length > kMaxNameBytes) break;
    name += kept ? QStringView(text).mid(at, units) : QStringView(u"_");
    bytes += length;
    at += units;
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
