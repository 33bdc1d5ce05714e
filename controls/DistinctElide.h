#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Cutting a text to a width so that what tells it apart from the texts beside it
// stays readable. A grid column of acceptance numbers 苏WT060001 ... 苏WT060008, cut
// at its end as usual, shows "苏WT06…" on every row; an application kind shows
// "药品委托生产…" for both kinds. Here the part that the text shares with the
// others at its start (and at its end) gives way first, and the part that differs
// stays whole: "苏WT…01", "药品委托…延期".
namespace ondrevel::controls {

// How much of a text it has in common with the texts it is read among: the longest
// start and the longest end it shares with any one of them (never overlapping,
// and never the whole text).
struct SharedEnds {
  int prefix = 0;
  int suffix = 0;
  bool operator==(const SharedEnds&) const = default;
};

// For each text of `texts`, what it shares with the others.
std::vector<SharedEnds> sharedEnds(const QStringList& texts);

// `text` within `width`, as `advance` measures: the whole text when it fits;
// otherwise the start of the shared prefix, "…", the distinct part and the shared
// suffix, with as much of the prefix as the width leaves; where even that is too
// wide, "…" and the distinct part and suffix cut at their end. A text without a
// distinct part is cut at its end.
QString elideDistinct(const QString& text, SharedEnds ends, int width,
                      const std::function<int(const QString&)>& advance);

}  // namespace ondrevel::controls
