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
// The largest size a face is expected to carry bitmaps for: it only chooses
// through which of a form font's two forms the face's strikes are first read.
constexpr int kLargestBitmapPixels = 16;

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

// The pixel sizes of the one-bit bitmap strikes in a face's table of embedded
// bitmaps ("EBLC"): each size record is 48 bytes after an 8-byte header, its
// ppemX, ppemY and bit depth at bytes 44 to 46. Only one-bit strikes count:
// they are what Qt draws for text without antialiasing.
QList<int> oneBitStrikes(const QByteArray& eblc) {
  constexpr qsizetype kHeader = 8;
  constexpr qsizetype kRecord = 48;
  QList<int> sizes;
  if (eblc.size() < kHeader) return sizes;
  const auto* bytes = reinterpret_cast<const uchar*>(eblc.constData());
  const quint32 count = qFromBigEndian<quint32>(bytes + 4);
  for (quint32 i = 0; i < count; ++i) {
    const qsizetype at = kHeader + qsizetype(i) * kRecord;
    if (at + kRecord > eblc.size()) break;
    const uchar* record = bytes + at;
    if (record[44] == record[45] && record[46] == 1) sizes.append(record[44]);
  }
  return sizes;
}

// The one-bit strikes of the face a family is drawn with, read once per family
// from the face's engine for `font`, one of that family's fonts the caller draws
// with anyway (an engine costs a few million instructions to make).
const QList<int>& strikesOf(const QFont& font) {
  static QHash<QString, QList<int>> known;
  auto found = known.constFind(font.family());
  if (found == known.constEnd())
    found = known.insert(font.family(), oneBitStrikes(QRawFont::fromFont(font).fontTable("EBLC")));
  return *found;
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
  // Hinting snaps the one-pixel strokes of a CJK face at dialog size to whole
  // pixels, which keeps them sharp; above kLargestHintedPixels the strokes are
  // wide enough that the plain outlines look the same, and the auto-hinter's
  // pass over every glyph (most of the cost of loading it) is saved.
  font.setHintingPreference(pixels > kLargestHintedPixels ? QFont::PreferNoHinting : QFont::PreferDefaultHinting);
  // A Chinese face such as AR PL UMing (宋体's stand-in) carries hand-made
  // one-bit bitmaps for the small sizes (11 to 16 pixels), which Windows draws
  // for 宋体 there: sharp whole pixels, for a fraction of the cost of an outline
  // (loaded twice per glyph, to measure it and to draw it). Qt draws them for
  // text without antialiasing. Other sizes, faces without such strikes, and a
  // screen that scales the windows up (the text is then drawn at a size the
  // bitmaps are not made for) keep antialiased outlines.
  if (qGuiApp->devicePixelRatio() != 1.0) return font;
  QFont fromBitmaps = font;
  fromBitmaps.setStyleStrategy(QFont::NoAntialias);
  // The strikes are read through the font most likely drawn with: a small one
  // from its bitmaps, a large one as outlines.
  const QList<int>& strikes = strikesOf(pixels <= kLargestBitmapPixels ? fromBitmaps : font);
  return strikes.contains(pixels) ? fromBitmaps : font;
}

}  // namespace ondrevel
