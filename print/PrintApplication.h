#pragma once
#include <QList>
#include <QString>

#include "print/FunctionWordRun.h"
#include "print/PdfPrinter.h"
#include "record/ApplicationRecord.h"

namespace ondrevel {

// One (bookmark, text) pair handed to the template.
struct PrintPair {
  QString bookmark;
  QString text;
  bool operator==(const PrintPair&) const = default;
};

// The fifty pairs of an application, in the template's order: line texts trimmed,
// long texts unchanged with their CR LF line breaks, the cover date as
// "2004 年 05 月 06 日", the opinion dates as "2004年05月06日", and the review
// page's entrusting enterprise at "EntName".
QList<PrintPair> printPairs(const ApplicationRecord& record);

// Prints the application into a new document from the template and shows it:
// ClearValues, AddValue for each pair, OpenTemplate; only when that gave 0,
// FillBookmarks and ShowWord(true). Failures are told by `wordRun`; a failure
// while showing propagates.
void printApplication(FunctionWordRun& wordRun, const ApplicationRecord& record, const QString& templatePath);

}  // namespace ondrevel
