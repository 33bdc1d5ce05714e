#pragma once
#include <QList>
#include <QString>

#include "print/FunctionWordRun.h"
#include "print/OfficeBackend.h"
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

// The print template beside the program: programFolder() + "dot/Ondrevel.dot".
QString printTemplatePath();

// Prints the application into a new document from the template and shows it:
// ClearValues, AddValue for each pair, OpenTemplate; only when that gave 0,
// FillBookmarks and ShowWord(true). Failures are told by `wordRun`; a failure
// while showing propagates.
void printApplication(FunctionWordRun& wordRun, const ApplicationRecord& record, const QString& templatePath);

// For the command line: prints the application with a headless office and
// stores the filled document as PDF at `pdfPath`, then closes that document.
// Without options it starts a private office of its own (temporary profile,
// pipe of its own) and ends it afterwards; with options it uses that office,
// ending it only if it had to start it. Throws OndrevelError when anything fails,
// also when a bookmark could not be filled.
void printApplicationToPdf(const ApplicationRecord& record, const QString& templatePath, const QString& pdfPath);
void printApplicationToPdf(const ApplicationRecord& record, const QString& templatePath, const QString& pdfPath,
                           const OfficeOptions& office);

}  // namespace ondrevel
