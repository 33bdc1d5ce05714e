#include "db/SubmissionKeys.h"

#include <QHash>
#include <QScopeGuard>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <numeric>

#include "db/Database.h"
#include "db/SchemaUpgrade.h"
#include "db/Statement.h"
#include "platform/Errors.h"
#include "platform/Sha256.h"
#include "record/FieldRules.h"

namespace ondrevel {
namespace {

const QString kTable = QStringLiteral("SubmissionKey");

// Half of a SHA-256: 128 bits, no two different values alike in practice, and
// what the look-up finds is compared with the row's values again in any case.
QString digestOf(const QString& folded) {
  return QString::fromLatin1(sha256(folded.toUtf8()).left(16).toHex());
}

// The values a key is made of, as the rows give them.
const QString kValueColumns =
    QStringLiteral("k.SerialNo, r.SerialNumber, r.DrugWH, r.EntrustEntName, r.AcceptEntName");
const QString kJoined = QStringLiteral(" from SubmissionKey k join Register r on r.SerialNo = k.SerialNo");

// The two look-ups as one statement, each part through its own index.
const QString kEarlier = QStringLiteral("select ") + kValueColumns + kJoined + QStringLiteral(" where k.NumberKey = :Number") +
                         QStringLiteral(" union all select ") + kValueColumns + kJoined +
                         QStringLiteral(" where k.SubjectKey = :Subject order by 1 desc");

const QString kGroupCandidates =
    QStringLiteral("select ") + kValueColumns + kJoined +
    QStringLiteral(" where k.NumberKey in (select NumberKey from SubmissionKey where NumberKey is not null "
                   "group by NumberKey having count(*) > 1)"
                   " or k.SubjectKey in (select SubjectKey from SubmissionKey where SubjectKey is not null "
                   "group by SubjectKey having count(*) > 1) order by 1");

const QString kInsert =
    QStringLiteral("insert into SubmissionKey (SerialNo, NumberKey, SubjectKey) values (:SerialNo, :Number, :Subject)");
const QString kUpdate =
    QStringLiteral("update SubmissionKey set NumberKey = :Number, SubjectKey = :Subject where SerialNo = :SerialNo");

// An empty key is stored as NULL: it finds nothing, and no index holds it as a value.
QVariant keyParameter(const QString& key) {
  return key.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(key);
}

// The rows of the filling, a page at a time in key order, and the keys written
// a batch of rows to one statement (one round trip on a server).
constexpr qint64 kFillPage = 5000;
constexpr int kFillBatch = 100;

QString batchInsert(int rows) {
  QStringList values;
  for (int i = 0; i < rows; ++i) values << QStringLiteral("(:s%1, :n%1, :j%1)").arg(i);
  return QStringLiteral("insert into SubmissionKey (SerialNo, NumberKey, SubjectKey) values ") +
         values.join(QStringLiteral(", "));
}

struct KeyedRow {
  int serialNo;
  SubmissionKey key;
};

KeyedRow keyedRow(RowSource& row) {
  return {int(row.integer(0)), submissionKeyOf(row.text(1), row.text(2), row.text(3), row.text(4))};
}

// Links of rows that share a key: each row to the first row of its key.
class Linked {
 public:
  explicit Linked(qsizetype count) : m_parent(count) { std::iota(m_parent.begin(), m_parent.end(), 0); }
  qsizetype root(qsizetype i) {
    while (m_parent[i] != i) i = m_parent[i] = m_parent[m_parent[i]];
    return i;
  }
  void join(qsizetype a, qsizetype b) {
    a = root(a);
    b = root(b);
    if (a != b) m_parent[std::max(a, b)] = std::min(a, b);
  }

 private:
  QList<qsizetype> m_parent;
};

}  // namespace

SubmissionKey submissionKeyOf(const QString& serialNumber, const QString& drugWH, const QString& entrustEntName,
                              const QString& acceptEntName) {
  SubmissionKey key;
  const QString number = enterpriseNameKey(serialNumber);
  if (!number.isEmpty()) key.number = digestOf(number);
  const QString drug = enterpriseNameKey(drugWH);
  const QString entrusting = enterpriseNameKey(entrustEntName);
  const QString entrusted = enterpriseNameKey(acceptEntName);
  // The folded parts hold no blanks: a line break parts them unambiguously.
  if (!drug.isEmpty() && !entrusting.isEmpty() && !entrusted.isEmpty())
    key.subject = digestOf(drug + u'\n' + entrusting + u'\n' + entrusted);
  return key;
}

SubmissionKey submissionKeyOf(const ApplicationRecord& record) {
  return submissionKeyOf(record.takenText(FieldId::SerialNumber), record.takenText(FieldId::DrugWH),
                         record.takenText(FieldId::EntrustEntName), record.takenText(FieldId::AcceptEntName));
}

QStringList EarlierSubmission::sharedFields() const {
  QStringList fields;
  if (sameNumber) fields << QStringLiteral("SerialNumber");
  if (sameSubject) fields << QStringLiteral("DrugWH") << QStringLiteral("EntrustEntName") << QStringLiteral("AcceptEntName");
  return fields;
}

QString earlierSubmissionsText(const QList<EarlierSubmission>& earlier, int found) {
  const auto keys = [&](bool EarlierSubmission::*same) {
    QStringList list;
    for (const EarlierSubmission& e : earlier)
      if (e.*same) list << QString::number(e.serialNo);
    return list.join(u'、');
  };
  QStringList parts;
  const QString sameNumber = keys(&EarlierSubmission::sameNumber);
  if (!sameNumber.isEmpty()) parts << QStringLiteral("与唯一编号 %1 受理编号相同").arg(sameNumber);
  const QString sameSubject = keys(&EarlierSubmission::sameSubject);
  if (!sameSubject.isEmpty()) parts << QStringLiteral("与唯一编号 %1 药品批准文号、委托方和受托方相同").arg(sameSubject);
  QString text = parts.join(u'；');
  if (found > earlier.size()) text += QStringLiteral("（共%1份，只列出最近的%2份）").arg(found).arg(earlier.size());
  return text;
}

SubmissionKeys::SubmissionKeys(Database& database) : m_database(database) {}

SubmissionKeys::~SubmissionKeys() = default;

QStringList SubmissionKeys::schemaStatements(const SqlDialect&) {
  return {QStringLiteral("CREATE TABLE SubmissionKey (SerialNo INTEGER NOT NULL PRIMARY KEY "
                         "REFERENCES Register (SerialNo) ON DELETE CASCADE, NumberKey VARCHAR(32), SubjectKey VARCHAR(32))"),
          QStringLiteral("CREATE INDEX SubmissionKey_Number ON SubmissionKey (NumberKey)"),
          QStringLiteral("CREATE INDEX SubmissionKey_Subject ON SubmissionKey (SubjectKey)")};
}

QString SubmissionKeys::earlierStatement() { return kEarlier; }
QString SubmissionKeys::groupCandidatesStatement() { return kGroupCandidates; }

bool SubmissionKeys::available() {
  if (!m_available) m_available = m_database.schema().has(SchemaStep::SubmissionKeys);
  return *m_available;
}

void SubmissionKeys::addTable(Database& database) {
  for (const QString& statement : schemaStatements(database.dialect())) database.exec(statement);
  // The rows saved so far, a page at a time in key order (a gap in the keys is
  // stepped over), their keys written a batch to a statement.
  const std::unique_ptr<Statement> first =
      database.statement(QStringLiteral("select min(SerialNo) from Register where SerialNo >= :From"));
  const std::unique_ptr<Statement> page =
      database.statement(QStringLiteral("select SerialNo, SerialNumber, DrugWH, EntrustEntName, AcceptEntName "
                                        "from Register where SerialNo >= :Low and SerialNo < :High"));
  const std::unique_ptr<Statement> batch = database.statement(batchInsert(kFillBatch));
  QList<KeyedRow> pending;
  const auto write = [&](bool all) {
    while (pending.size() >= kFillBatch || (all && !pending.isEmpty())) {
      const int rows = int(std::min<qsizetype>(pending.size(), kFillBatch));
      std::unique_ptr<Statement> rest;
      if (rows != kFillBatch) rest = database.statement(batchInsert(rows));
      Statement& insert = rest ? *rest : *batch;
      for (int i = 0; i < rows; ++i) {
        insert.bind(QStringLiteral(":s%1").arg(i), pending[i].serialNo);
        insert.bind(QStringLiteral(":n%1").arg(i), keyParameter(pending[i].key.number));
        insert.bind(QStringLiteral(":j%1").arg(i), keyParameter(pending[i].key.subject));
      }
      insert.execute();
      insert.finish();
      pending.remove(0, rows);
    }
  };
  qint64 from = std::numeric_limits<int>::min();
  for (;;) {
    first->bind(QStringLiteral(":From"), from);
    first->execute();
    const bool any = first->next() && !first->isNull(0);
    const qint64 low = any ? first->integer(0) : 0;
    first->finish();
    if (!any) break;
    const qint64 high = low + kFillPage;
    page->bind(QStringLiteral(":Low"), low);
    page->bind(QStringLiteral(":High"), high);
    page->execute();
    while (page->next()) pending << keyedRow(*page);
    page->finish();
    write(false);
    from = high;
  }
  write(true);
}

void SubmissionKeys::keep(int serialNo, const ApplicationRecord& record, bool newRow) {
  if (!available()) return;
  const SubmissionKey key = submissionKeyOf(record);
  const auto bindKeys = [&](Statement& statement) {
    statement.bind(QStringLiteral(":SerialNo"), serialNo);
    statement.bind(QStringLiteral(":Number"), keyParameter(key.number));
    statement.bind(QStringLiteral(":Subject"), keyParameter(key.subject));
  };
  if (!newRow) {
    Statement& update = m_database.prepared(m_update, [] { return kUpdate; });
    const auto done = qScopeGuard([&] { update.finish(); });
    bindKeys(update);
    update.execute();
    // A row saved before by a program that kept no keys has none yet.
    if (update.rowsAffected() > 0) return;
  }
  // Once per file of an import, kept prepared.
  Statement& insert = m_database.prepared(m_insert, [] { return kInsert; });
  const auto done = qScopeGuard([&] { insert.finish(); });
  bindKeys(insert);
  insert.execute();
}

QList<EarlierSubmission> SubmissionKeys::earlier(const ApplicationRecord& record, int most, int* found) {
  if (found) *found = 0;
  const SubmissionKey key = submissionKeyOf(record);
  if ((key.number.isEmpty() && key.subject.isEmpty()) || !available()) return {};
  // Latest first: a row found by both keys comes twice, one after the other.
  QList<EarlierSubmission> latest;
  int count = 0;
  int last = 0;
  const auto take = [&](const KeyedRow& row) {
    EarlierSubmission earlier{row.serialNo, !key.number.isEmpty() && row.key.number == key.number,
                              !key.subject.isEmpty() && row.key.subject == key.subject};
    // Found by a key the row no longer has (written since by a program that keeps none).
    if (!earlier.sameNumber && !earlier.sameSubject) return;
    if (count > 0 && last == earlier.serialNo) return;
    last = earlier.serialNo;
    ++count;
    if (latest.size() < most) latest << earlier;
  };
  Statement& statement = m_database.prepared(m_earlier, [] { return kEarlier; });
  const auto done = qScopeGuard([&] { statement.finish(); });
  statement.bind(QStringLiteral(":Number"), keyParameter(key.number));
  statement.bind(QStringLiteral(":Subject"), keyParameter(key.subject));
  statement.execute();
  while (statement.next()) take(keyedRow(statement));
  if (found) *found = count;
  std::reverse(latest.begin(), latest.end());
  return latest;
}

QList<SubmissionGroup> SubmissionKeys::groups(const std::function<bool(int serialNo)>& counted) {
  if (!available()) return {};
  QList<KeyedRow> rows;
  {
    const std::unique_ptr<Statement> candidates = m_database.statement(kGroupCandidates);
    candidates->execute();
    while (candidates->next()) {
      KeyedRow row = keyedRow(*candidates);
      if (!counted || counted(row.serialNo)) rows << std::move(row);
    }
  }
  // The rows' own keys decide: each row joins the first row of each of its keys.
  Linked linked(rows.size());
  QHash<QString, qsizetype> byNumber;
  QHash<QString, qsizetype> bySubject;
  QList<bool> sharesNumber(rows.size(), false);
  QList<bool> sharesSubject(rows.size(), false);
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const auto link = [&](QHash<QString, qsizetype>& firsts, const QString& key, QList<bool>& shares) {
      if (key.isEmpty()) return;
      const auto it = firsts.constFind(key);
      if (it == firsts.constEnd()) {
        firsts.insert(key, i);
        return;
      }
      linked.join(*it, i);
      shares[i] = shares[*it] = true;
    };
    link(byNumber, rows[i].key.number, sharesNumber);
    link(bySubject, rows[i].key.subject, sharesSubject);
  }
  QList<SubmissionGroup> groups;
  QHash<qsizetype, qsizetype> groupOfRoot;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (!sharesNumber[i] && !sharesSubject[i]) continue;
    const qsizetype root = linked.root(i);
    auto it = groupOfRoot.find(root);
    if (it == groupOfRoot.end()) {
      it = groupOfRoot.insert(root, groups.size());
      groups << SubmissionGroup{};
    }
    SubmissionGroup& group = groups[*it];
    group.serialNos << rows[i].serialNo;
    group.sameNumber = group.sameNumber || sharesNumber[i];
    group.sameSubject = group.sameSubject || sharesSubject[i];
  }
  return groups;
}

}  // namespace ondrevel
