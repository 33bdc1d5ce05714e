#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>
#include <algorithm>

namespace ondrevel {

void installFontSubstitutions() {
  QFont::insertSubstitutions(QStringLiteral("宋体"),
                             {QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC")});
  QFont::insertSubstitutions(QStringLiteral("黑体"),
                             {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")});
  QFont::insertSubstitutions(QStringLiteral("楷体_GB2312"),
                             {QStringLiteral("AR PL UKai CN"), QStringLiteral("Noto Serif CJK SC")});
}

namespace {

// The families a form font of `name` asks for: the first installed substitute,
// then the name. Worked out once per name (the windows are made on one thread).
QStringList familiesFor(const QString& name) {
  static QHash<QString, QStringList> known;
  auto found = known.constFind(name);
  if (found != known.constEnd()) return *found;
  QStringList families;
  const QStringList installed = QFontDatabase::families();
  // Qt hands the substitutes out in lower case; the list has the installed spelling.
  for (const QString& substitute : QFont::substitutes(name)) {
    const auto at = std::find_if(installed.begin(), installed.end(), [&](const QString& family) {
      return family.compare(substitute, Qt::CaseInsensitive) == 0;
    });
    if (at != installed.end()) {
      families << *at;
      break;
    }
  }
  families << name;
  known.insert(name, families);
  return families;
}

}  // namespace

QFont formFont(const QString& name, int pixels, bool bold) {
  QFont font;
  font.setFamilies(familiesFor(name));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace ondrevel
