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

constexpr int kLargestHintedPixels = 15;

// The one family a form font of `name` asks for: the name itself where a font
// of that name is installed, else its first installed substitute, else the name
// (Qt then substitutes and falls back as it can). Worked out once per name (the
// windows are made on one thread).
//
// One family, not the substitute followed by the name: with a second family Qt
// works out the whole fallback list of the face (a fontconfig sort over every
// font, a few million instructions per face and script) as soon as the font is
// loaded; with one it does so only when a text has a character the face lacks,
// and then falls back the same way.
QString familyFor(const QString& name) {
  static QHash<QString, QString> known;
  auto found = known.constFind(name);
  if (found != known.constEnd()) return *found;
  const QStringList installed = QFontDatabase::families();
  const auto installedAs = [&](const QString& family) {
    return std::find_if(installed.begin(), installed.end(), [&](const QString& candidate) {
      return candidate.compare(family, Qt::CaseInsensitive) == 0;
    });
  };
  QString family = name;
  if (installedAs(name) == installed.end()) {
    // Qt hands the substitutes out in lower case; the list has the installed spelling.
    for (const QString& substitute : QFont::substitutes(name)) {
      const auto at = installedAs(substitute);
      if (at != installed.end()) {
        family = *at;
        break;
      }
    }
  }
  known.insert(name, family);
  return family;
}

}  // namespace

QFont formFont(const QString& name, int pixels, bool bold) {
  QFont font;
  font.setFamily(familyFor(name));
  font.setPixelSize(pixels);
  font.setBold(bold);
  // Hinting snaps the one-pixel strokes of a CJK face at dialog size to whole
  // pixels, which keeps them sharp; above kLargestHintedPixels the strokes are
  // wide enough that the plain outlines look the same, and the auto-hinter's pass
  // over every glyph (most of the cost of loading it) is saved. Set either way,
  // so that a small font set on a control inside a larger text's page does not
  // take the page's choice.
  font.setHintingPreference(pixels > kLargestHintedPixels ? QFont::PreferNoHinting : QFont::PreferDefaultHinting);
  return font;
}

}  // namespace ondrevel
