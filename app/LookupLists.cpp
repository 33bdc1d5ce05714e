#include "app/LookupLists.h"

#include <QComboBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "app/Fdm.h"
#include "db/Database.h"
#include "db/LookupEntries.h"
#include "platform/Errors.h"

namespace {

// Closes the shared query however the filling ends.
struct QueryCloser {
  QSqlQuery& query;
  ~QueryCloser() { query.finish(); }
};

// Appends without letting Qt make the first new item current, which it does
// when items arrive in an empty box.
void appendKeepingText(QComboBox* box, const QStringList& entries) {
  if (entries.isEmpty()) return;
  const int index = box->currentIndex();
  const QString text = box->currentText();
  box->addItems(entries);
  if (box->currentIndex() != index) box->setCurrentIndex(index);
  if (box->isEditable() && box->currentText() != text) box->setEditText(text);
}

}  // namespace

void LoadLookupList(QComboBox* box, const QString& kind) {
  QStringList entries;
  try {
    ReadLookupList(kind, entries);
  } catch (...) {
    // A failure while reading ends the rows early: what was read still goes in.
    AppendLookupEntries(box, entries);
    throw;
  }
  AppendLookupEntries(box, entries);
}

void AppendLookupEntries(QComboBox* box, const QStringList& entries) { appendKeepingText(box, entries); }

void ReadLookupList(const QString& kind, QStringList& entries) {
  using ondrevel::OndrevelError;
  if (!dm || !dm->isConnected()) throw OndrevelError(QStringLiteral("数据库未连接"));
  dm->Connection().reconnectIfBroken();
  QSqlQuery& query = dm->Query();
  query.finish();
  const QString statement = ondrevel::lookupListStatement(kind);
  if (statement.isEmpty())
    throw OndrevelError(ondrevel::unknownLookupKindText(kind));

  QueryCloser closer{query};
  const QSqlError error = ondrevel::readLookupEntries(query, statement, entries);
  if (error.isValid()) throw dm->Connection().failureOf(error);
}
