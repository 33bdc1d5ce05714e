/*
 * Turns a record into bookmark and text pairs in catalogue order, formatting the dates by kind,
 * and passes them to the word run, which gets the whole set before it opens the template.
 */
#include "print/PrintApplication.h"


#include "record/DateRoutines.h"

namespace ondrevel {

QList<PrintPair> printPairs(const ApplicationRecord& record) {
  QList<PrintPair> pairs;
  pairs.reserve(kFieldCount);
  for (const FieldDef& field : fieldCatalogue()) {
    QString text;
    switch (field.id) {
      case FieldId::RegisterDate:
        text = coverPrintDateText(record.date(field.id));
        break;
      case FieldId::IdeaDate1:
      case FieldId::IdeaDate2:
        text = opinionPrintDateText(record.date(field.id));
        break;
      default:
        // The text is taken from the field printSource() gives, while the pair still carries the
        // bookmark name of the catalogue's own field.
        text = record.takenText(printSource(field.id));
        break;
    }
    pairs.append({field.nameText(), text});
  }
  return pairs;
}

void printApplication(FunctionWordRun& wordRun, const ApplicationRecord& record, const QString& templatePath) {
  // Every value is gathered before the word processor is contacted.
  wordRun.ClearValues();
  for (const PrintPair& pair : printPairs(record)) wordRun.AddValue(pair.bookmark, pair.text);
  if (wordRun.OpenTemplate(templatePath) != 0) return;
  wordRun.FillBookmarks();
  wordRun.ShowWord(true);
}

}  // namespace ondrevel
