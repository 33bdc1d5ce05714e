// The least an import of exchange files into a server must do, for bench_server:
// libxml2, SHA-256 (QtCore's) and libpq only. Each file: read, its digest, parsed,
// the texts of the Register element's children bound by element name; then the
// digest looked up among the imported files; the application's two keys for
// finding earlier submissions of it (its acceptance number, and its approval
// number with both parties: each folded as NFKC without blanks, case-folded, and
// half of its SHA-256) looked up among the saved ones; and in one transaction the
// application inserted (INSERT ... RETURNING its key and stamps), its keys and the
// imported file's row written. Seven requests a file.
//   import_bare conninfo columns-file file...
// columns-file: one "element column" pair a line, in the order of the columns.
#include <libpq-fe.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

bool ok(PGresult* result, const char* what) {
  const ExecStatusType status = PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
  std::fprintf(stderr, "%s: %s\n", what, PQresultErrorMessage(result));
  return false;
}

// The file's long date form "2004年03月05日" as the server's "2004-03-05"; any
// other text as it is.
void isoDate(std::string& value) {
  int year = 0, month = 0, day = 0;
  if (value.size() < 14 || std::sscanf(value.c_str(), "%4d\xE5\xB9\xB4%2d\xE6\x9C\x88%2d\xE6\x97\xA5", &year, &month, &day) != 3)
    return;
  char iso[16];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, day);
  value = iso;
}

// What finds a name again however it was typed: NFKC, no blanks, case-folded.
QString folded(const std::string& value) {
  QString key = QString::fromStdString(value).normalized(QString::NormalizationForm_KC);
  key.removeIf([](QChar c) { return c.isSpace(); });
  return key.toCaseFolded();
}

std::string halfDigest(const QString& text) {
  return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(16).toHex().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  PGconn* conn = PQconnectdb(argv[1]);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "%s\n", PQerrorMessage(conn));
    return 1;
  }
  QFile columnsFile(QString::fromLocal8Bit(argv[2]));
  if (!columnsFile.open(QIODevice::ReadOnly)) return 1;
  std::unordered_map<std::string, int> parameterOf;
  std::unordered_map<std::string, int> parameterOfColumn;
  std::string columns, placeholders;
  for (const QByteArray& line : columnsFile.readAll().split('\n')) {
    const QList<QByteArray> pair = line.trimmed().split(' ');
    if (pair.size() != 2) continue;
    const int parameter = int(parameterOf.size()) + 1;
    parameterOf[pair[0].toStdString()] = parameter;
    parameterOfColumn[pair[1].toStdString()] = parameter;
    if (!columns.empty()) columns += ',', placeholders += ',';
    columns += pair[1].toStdString();
    placeholders += '$' + std::to_string(parameter);
  }
  const std::string insert = "insert into Register (" + columns + ") values (" + placeholders +
                             ") returning SerialNo, RowVersion, RegDate, WriteDate, txid_current()";
  const int count = int(parameterOf.size());
  if (!ok(PQprepare(conn, "insert", insert.c_str(), count, nullptr), "prepare") ||
      !ok(PQprepare(conn, "find",
                    "select f.SerialNo from ImportedFile f join Register r on r.SerialNo = f.SerialNo "
                    "where f.Digest = $1 order by f.SerialNo desc",
                    1, nullptr),
          "prepare") ||
      !ok(PQprepare(conn, "claim",
                    "insert into ImportedFile (Digest, FileName, SerialNo, Claimed) values ($1, $2, $3, 1) "
                    "on conflict do nothing returning SerialNo",
                    3, nullptr),
          "prepare") ||
      !ok(PQprepare(conn, "earlier",
                    "select k.SerialNo, r.SerialNumber, r.DrugWH, r.EntrustEntName, r.AcceptEntName "
                    "from SubmissionKey k join Register r on r.SerialNo = k.SerialNo where k.NumberKey = $1 "
                    "union all select k.SerialNo, r.SerialNumber, r.DrugWH, r.EntrustEntName, r.AcceptEntName "
                    "from SubmissionKey k join Register r on r.SerialNo = k.SerialNo where k.SubjectKey = $2 "
                    "order by 1 desc",
                    2, nullptr),
          "prepare") ||
      !ok(PQprepare(conn, "keys", "insert into SubmissionKey (SerialNo, NumberKey, SubjectKey) values ($1, $2, $3)",
                    3, nullptr),
          "prepare"))
    return 1;
  const int numberAt = parameterOfColumn["SerialNumber"] - 1, drugAt = parameterOfColumn["DrugWH"] - 1,
            entrustingAt = parameterOfColumn["EntrustEntName"] - 1, entrustedAt = parameterOfColumn["AcceptEntName"] - 1;
  if (numberAt < 0 || drugAt < 0 || entrustingAt < 0 || entrustedAt < 0) return 1;
  std::vector<std::string> values(count);
  std::vector<const char*> pointers(count);
  for (int i = 3; i < argc; ++i) {
    QFile file(QString::fromLocal8Bit(argv[i]));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const QByteArray content = file.readAll();
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
    xmlDocPtr doc = xmlReadMemory(content.constData(), int(content.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc) return 1;
    for (std::string& value : values) value.clear();
    xmlNodePtr reg = xmlDocGetRootElement(doc)->children;
    while (reg && !(reg->type == XML_ELEMENT_NODE && xmlStrEqual(reg->name, BAD_CAST "Register"))) reg = reg->next;
    for (xmlNodePtr field = reg ? reg->children : nullptr; field; field = field->next) {
      if (field->type != XML_ELEMENT_NODE) continue;
      const auto found = parameterOf.find(reinterpret_cast<const char*>(field->name));
      if (found == parameterOf.end()) continue;
      xmlChar* text = xmlNodeGetContent(field);
      values[found->second - 1] = reinterpret_cast<const char*>(text);
      xmlFree(text);
      isoDate(values[found->second - 1]);
    }
    xmlFreeDoc(doc);
    for (int p = 0; p < count; ++p) pointers[p] = values[p].empty() ? nullptr : values[p].c_str();
    const char* digestValue = digest.constData();
    PGresult* found = PQexecPrepared(conn, "find", 1, &digestValue, nullptr, nullptr, 0);
    if (!ok(found, "find")) return 1;
    const bool before = PQntuples(found) > 0;
    PQclear(found);
    if (before) continue;
    const QString number = folded(values[numberAt]), drug = folded(values[drugAt]),
                  entrusting = folded(values[entrustingAt]), entrusted = folded(values[entrustedAt]);
    const std::string numberKey = number.isEmpty() ? std::string() : halfDigest(number);
    const std::string subjectKey = drug.isEmpty() || entrusting.isEmpty() || entrusted.isEmpty()
                                       ? std::string()
                                       : halfDigest(drug + u'\n' + entrusting + u'\n' + entrusted);
    const char* keyValues[] = {numberKey.empty() ? nullptr : numberKey.c_str(),
                               subjectKey.empty() ? nullptr : subjectKey.c_str()};
    PGresult* earlier = PQexecPrepared(conn, "earlier", 2, keyValues, nullptr, nullptr, 0);
    if (!ok(earlier, "earlier")) return 1;
    for (int row = 0; row < PQntuples(earlier); ++row) std::printf("%s: %s\n", argv[i], PQgetvalue(earlier, row, 0));
    PQclear(earlier);
    if (!ok(PQexec(conn, "begin"), "begin")) return 1;
    PGresult* inserted = PQexecPrepared(conn, "insert", count, pointers.data(), nullptr, nullptr, 0);
    if (!ok(inserted, "insert") || PQntuples(inserted) != 1) return 1;
    const std::string key = PQgetvalue(inserted, 0, 0);
    PQclear(inserted);
    const char* keyRow[] = {key.c_str(), keyValues[0], keyValues[1]};
    if (!ok(PQexecPrepared(conn, "keys", 3, keyRow, nullptr, nullptr, 0), "keys")) return 1;
    const char* claim[] = {digestValue, argv[i], key.c_str()};
    PGresult* claimed = PQexecPrepared(conn, "claim", 3, claim, nullptr, nullptr, 0);
    if (!ok(claimed, "claim") || PQntuples(claimed) != 1) return 1;
    PQclear(claimed);
    if (!ok(PQexec(conn, "commit"), "commit")) return 1;
    std::printf("%s: %s\n", argv[i], key.c_str());
  }
  PQfinish(conn);
  return 0;
}
