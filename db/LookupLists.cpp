#include "db/LookupLists.h"

#include <QComboBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include "db/Database.h"
#include "db/Fdm.h"
#include "platform/Errors.h"
#include "platform/Gb.h"

namespace {

struct ListKind {
  const char* name;
  const char* statement;
};

// Fixed statements: the kind only chooses among them and never reaches the SQL.
const ListKind kListKinds[] = {
    {"Economy", "select EName from EngDirectory where EngStyle = 'Economy' order by OrderId"},
    {"Country", "select EName from EngDirectory where EngStyle = 'Country' order by OrderId"},
    {"Duty", "select EName from EngDirectory where EngStyle = 'Duty' order by OrderId"},
    {"Level", "select EName from EngDirectory where EngStyle = 'Level' order by OrderId"},
    {"BuildKind", "select EName from EngDirectory where EngStyle = 'BuildKind' order by OrderId"},
    {"Province", "select ProvinceName from Province order by ProvinceId"},
    {"ShortProvince", "select ProvinceShortName from Province order by ProvinceId"},
    {"EntStyle", "select CName from EngDirectory where EngStyle = 'EntStyle' order by OrderId"},
    {"JiXing", "select CScopeName from InspScopeBm where ScopeStyle = 'D' order by OrderId"},
    {"GuiGe", "select CScopeName from InspScopeBm where ScopeStyle = 'F' order by OrderId"},
};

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

QString lookupListStatement(const QString& kind) {
  const QString wanted = kind.toUpper();
  for (const ListKind& k : kListKinds)
    if (QString::fromLatin1(k.name).toUpper() == wanted) return QString::fromLatin1(k.statement);
  return QString();
}

void LoadLookupList(QComboBox* box, const QString& kind) {
  using ondrevel::OndrevelError;
  if (!dm || !dm->isConnected()) throw OndrevelError(QStringLiteral("数据库未连接"));
  QSqlQuery& query = dm->Query();
  query.finish();
  const QString statement = lookupListStatement(kind);
  if (statement.isEmpty())
    throw OndrevelError(QStringLiteral("列表类别[%1]不存在，查询语句为空").arg(kind));

  QueryCloser closer{query};
  query.setForwardOnly(true);
  if (!query.exec(statement)) throw OndrevelError(ondrevel::databaseErrorText(query.lastError()));
  QStringList entries;
  while (query.next()) {
    const QString entry = ondrevel::trimControlAndBlanks(query.value(0).toString());
    if (!entry.isEmpty()) entries << entry;
  }
  // A failure while reading ends the rows early: what was read still goes in.
  appendKeepingText(box, entries);
  if (query.lastError().isValid())
    throw OndrevelError(ondrevel::databaseErrorText(query.lastError()));
}
