#pragma once
// What changed between two versions of an application (an enterprise's corrected
// file beside the one saved before): the fields whose values differ, and of a long
// text the lines that differ, paired as they stand side by side. The companion's
// diff and the window's comparison read the same list.
#include <QList>
#include <QString>
#include <QStringList>

#include "record/ApplicationRecord.h"

namespace ondrevel {

// One row of two long texts side by side: a line changed, taken out or put in.
struct LineDifference {
  int oldLine = 0;  // 1-based; 0 when the line is only in the newer text
  int newLine = 0;  // 1-based; 0 when it is only in the older one
  QString oldText;
  QString newText;
  bool operator==(const LineDifference& other) const = default;
};

struct FieldDifference {
  FieldId field;
  // The values compared: texts as stored, dates as yyyy-MM-dd (empty for no date).
  QString oldValue;
  QString newValue;
  // Long texts only: the lines that differ, in order; equal lines are left out.
  QList<LineDifference> lines;
};

// The fields of `newer` that differ from `older`, in catalogue order, nothing for
// equal fields. Both are taken as a Save stores them (storedForm): blanks around a
// single-line value do not count, a long text's blanks and line breaks do.
QList<FieldDifference> compareApplications(const ApplicationRecord& older, const ApplicationRecord& newer);

// A field's value as compared and shown.
QString comparedValue(const ApplicationRecord& stored, FieldId field);

// The lines of a long text: CR LF, LF and a lone CR each end one, and a text that
// ends in a line break ends in an empty line; an empty text has none.
QStringList textLines(const QString& text);

// The rows in which two lists of lines differ: a run of lines taken out and put in
// between the same equal lines is paired line by line, the rest of the longer side
// standing alone. Minimal (a longest common run of lines is kept) for texts of up
// to some thousands of lines; beyond that the lines between the equal start and
// end are all taken as changed, so the cost stays bounded.
QList<LineDifference> lineDifferences(const QStringList& older, const QStringList& newer);

}  // namespace ondrevel
