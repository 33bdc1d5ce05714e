#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>
#include <QStringList>
#include <QtEndian>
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

// Whether a table of embedded bitmap strikes (the face's "EBLC" table) holds a
// one-bit strike of `pixels` pixels per em. Each size record is 48 bytes after an
// 8-byte header; its ppemX, ppemY and bit depth sit at bytes 44 to 46.
bool hasOneBitStrike(const QByteArray& eblc, int pixels) {
  constexpr qsizetype kHeader = 8;
  constexpr qsizetype kRecord = 48;
  if (eblc.size() < kHeader) return false;
  const auto* bytes = reinterpret_cast<const uchar*>(eblc.constData());
  const quint32 sizes = qFromBigEndian<quint32>(bytes + 4);
  for (quint32 i = 0; i < sizes; ++i) {
    const qsizetype at = kHeader + qsizetype(i) * kRecord;
    if (at + kRecord > eblc.size()) break;
    const uchar* record = bytes + at;
    if (record[44] == pixels && record[45] == pixels && record[46] == 1) return true;
  }
  return false;
}

// Whether text of `font` is drawn from bitmaps its face carries for that size:
// the face is asked once per family and size. Only one-bit strikes count, which
// are what Qt draws for text without antialiasing.
bool drawnFromStrike(const QFont& font) {
  static QHash<QPair<QString, int>, bool> known;
  const QPair<QString, int> key(font.family(), font.pixelSize());
  auto found = known.constFind(key);
  if (found != known.constEnd()) return *found;
  const bool strike = hasOneBitStrike(QRawFont::fromFont(font).fontTable("EBLC"), font.pixelSize());
  known.insert(key, strike);
  return strike;
}

}  // namespace

QFont formFont(const QString& name, int pixels, bool bold) {
  QFont font;
  font.setFamily(familyFor(name));
  font.setPixelSize(pixels);
  font.setBold(bold);
  // Both are set on every form font, to their defaults as well: a font takes
  // what it leaves unset from its parent's, and a caption inside a window of
  // dialog-size text must not take the window's choice.
  font.setStyleStrategy(QFont::PreferDefault);
  if (pixels > kLargestHintedPixels) {
    // Above dialog size the strokes are wide enough that the plain outlines look
    // as the hinted ones do, and the auto-hinter's pass over every glyph (most of
    // the cost of loading it) is saved.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
  }
  font.setHintingPreference(QFont::PreferDefaultHinting);
  // At dialog size a Chinese face such as AR PL UMing (宋体's stand-in) carries
  // hand-made one-bit bitmaps, which Windows draws for 宋体 there: sharp whole
  // pixels, for a fraction of the cost of hinting an outline (twice per glyph,
  // once to measure it and once to draw it). Qt draws them for text without
  // antialiasing. A face without such a strike keeps antialiased, hinted outlines,
  // and so does every face on a screen that scales the windows up, where text
  // is drawn at a size the bitmaps are not made for.
  if (qGuiApp->devicePixelRatio() != 1.0) return font;
  QFont fromBitmaps = font;
  fromBitmaps.setStyleStrategy(QFont::NoAntialias);
  return drawnFromStrike(fromBitmaps) ? fromBitmaps : font;
}

}  // namespace ondrevel
