#include "controls/DistinctElide.h"

#include <algorithm>

namespace ondrevel::controls {
namespace {

const QString kEllipsis = QStringLiteral("…");

int commonPrefix(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  qsizetype i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return int(i);
}

int commonSuffix(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  qsizetype i = 0;
  while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return int(i);
}

// Never cuts between the two halves of a surrogate pair.
qsizetype safeHead(const QString& text, qsizetype length) {
  if (length > 0 && length < text.size() && text[length - 1].isHighSurrogate()) --length;
  return length;
}

// The longest start of `text` (then "…" when cut) that `advance` fits into `width`.
QString headWithin(const QString& text, int width, const std::function<int(const QString&)>& advance) {
  if (advance(text) <= width) return text;
  qsizetype low = 0, high = text.size();
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (advance(text.left(safeHead(text, mid)) + kEllipsis) <= width)
      low = mid;
    else
      high = mid - 1;
  }
  return text.left(safeHead(text, low)) + kEllipsis;
}

}  // namespace

std::vector<SharedEnds> sharedEnds(const QStringList& texts) {
  std::vector<SharedEnds> ends(size_t(texts.size()));
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const QString& text = texts[i];
    int prefix = 0, suffix = 0;
    for (qsizetype j = 0; j < texts.size(); ++j) {
      if (j == i || texts[j] == text) continue;
      prefix = std::max(prefix, commonPrefix(text, texts[j]));
      suffix = std::max(suffix, commonSuffix(text, texts[j]));
    }
    // A distinct part of at least one character: the shared ends give way.
    prefix = std::min<int>(prefix, int(text.size()));
    suffix = std::min<int>(suffix, int(text.size()) - prefix);
    if (prefix + suffix == text.size()) {
      if (suffix > 0)
        --suffix;
      else if (prefix > 0)
        --prefix;
    }
    ends[size_t(i)] = {prefix, suffix};
  }
  return ends;
}

QString elideDistinct(const QString& text, SharedEnds ends, int width,
                      const std::function<int(const QString&)>& advance) {
  if (advance(text) <= width) return text;
  const int prefix = std::clamp(ends.prefix, 0, int(text.size()));
  const int suffix = std::clamp(ends.suffix, 0, int(text.size()) - prefix);
  if (prefix == 0 || prefix + suffix >= text.size()) return headWithin(text, width, advance);
  // Kept whole where it can be: what differs, and the shared end after it.
  const QString rest = text.mid(prefix);
  const int restWidth = advance(kEllipsis + rest);
  if (restWidth > width) return kEllipsis + headWithin(rest, width - advance(kEllipsis), advance);
  // As much of the shared start as the width leaves.
  const QString shared = text.left(prefix);
  qsizetype low = 0, high = shared.size();
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (advance(shared.left(safeHead(shared, mid)) + kEllipsis + rest) <= width)
      low = mid;
    else
      high = mid - 1;
  }
  return shared.left(safeHead(shared, low)) + kEllipsis + rest;
}

}  // namespace ondrevel::controls
