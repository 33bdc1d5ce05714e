// The least a check of every saved application must do, for bench_server: QtCore
// for the texts, and sqlite3 (a local file) or libpq (a server) alone. In one read
// transaction the dosage forms' list is read, then every application's fifty
// columns in key order; each is checked by the same rules as the window's (the
// required fields, the forms of zips, phones, mobiles and approval numbers, the
// dosage form in its list, the two enterprises told apart, the dates) and a line
// written for it ("唯一编号N: 通过", or one line a point).
//   check_bare sqlite <file> column...
//   check_bare pq <conninfo> column...
// Each column is "Name:rule[,rule]" with the rules r (required), zip, phone,
// mobile, approval, form, other (not the entrusting enterprise),
// today, after-acceptance; the first column is the key.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Only ASCII digits count, so a full-width digit, which QChar::isDigit would accept, fails each
// form built on this.
bool digit(QChar c) { return c >= u'0' && c <= u'9'; }
// An empty view passes, so callers settle length or emptiness themselves: zip and approval fix the
// size, phone tests the extension with isEmpty.
bool allDigits(QStringView v) {
  for (QChar c : v)
    if (!digit(c)) return false;
  return true;
}
bool zip(QStringView v) { return v.size() == 6 && allDigits(v); }
// Eleven digits, the first a 1, with single blanks or hyphens allowed only between two digits.
// "1-2345678901" passes; "1--2345678901" fails because the first hyphen has no digit after it. The
// tests for both ends come before the neighbours are read, which keeps the indexes in range.
bool mobile(QStringView v) {
  int digits = 0;
  for (qsizetype i = 0; i < v.size(); ++i) {
    if (digit(v[i])) {
      if (digits == 0 && v[i] != u'1') return false;
      ++digits;
    } else if ((v[i] != u' ' && v[i] != u'-') || i == 0 || i + 1 == v.size() || !digit(v[i - 1]) || !digit(v[i + 1])) {
      return false;
    }
  }
  return digits == 11;
}
// An extension is cut off at its mark and must be digits only; what stands before it needs at
// least seven digits among hyphens, parentheses and blanks. "1234567转89" passes, while
// "123456转789" fails, as the extension's digits don't count towards the seven.
bool phone(QStringView v) {
  QStringView number = v;
  for (const QStringView mark : {QStringView(u"转"), QStringView(u"分机")}) {
    const qsizetype at = v.indexOf(mark);
    if (at < 0) continue;
    const QStringView digits = v.mid(at + mark.size()).trimmed();
    if (digits.isEmpty() || !allDigits(digits)) return false;
    number = v.left(at);
    // Only one mark is cut. A second one left in the number is refused by the character loop
    // below.
    break;
  }
  int count = 0;
  for (QChar c : number) {
    if (digit(c))
      ++count;
    else if (c != u'-' && c != u'(' && c != u')' && c != u' ')
      return false;
  }
  return count >= 7;
}
bool approval(QStringView v) {
  // Four characters of prefix, one capital letter from the set and eight digits make 13. The size
  // is tested first so that v[4] and mid(5) stay in range.
  return v.size() == 13 && v.startsWith(u"国药准字") && QStringView(u"HZSJBTF").contains(v[4]) && allDigits(v.mid(5));
}
// Two spellings of one name give the same key: NFKC turns full-width letters into plain ones, so
// "ＡＢＣ 公司" and "abc公司" are equal here.
QString enterpriseKey(const QString& name) {
  QString key = name.normalized(QString::NormalizationForm_KC);
  key.removeIf([](QChar c) { return c.isSpace(); });
  return key.toCaseFolded();
}
// The first ten characters are enough, so a time after the date is ignored. Text that isn't an ISO
// date gives an invalid QDate.
QDate dateOf(const QString& text) { return QDate::fromString(text.left(10), Qt::ISODate); }

struct Column {
  QString name;
  QStringList rules;
};

// Filled in a fixed order: main sets the columns and the two indexes, the runner adds the forms,
// and only then are rows checked. The lines gather in one buffer that both engines share.
struct Checker {
  std::vector<Column> columns;
  QSet<QString> forms;
  // Taken once, so a run that passes midnight judges every application by the same day.
  QDate today = QDate::currentDate();
  std::string out;
  // An index into columns and, equally, into a row's values; -1 while the column isn't among the
  // arguments, which turns off the rule that needs it.
  int acceptance = -1;  // the column of the acceptance date
  int entrusting = -1;  // the column of the entrusting enterprise

  void point(const QString& key, const QString& column, const char* rule) {
    out += (QStringLiteral("唯一编号") + key + QStringLiteral(": 警告：") + column + QStringLiteral("不对 [") +
            QLatin1StringView(rule) + QStringLiteral("]\n"))
               .toStdString();
  }

  // The values must stand in the order of columns, with the key at 0. The loop starts at 1, so
  // rules given to the key column have no effect.
  void check(const std::vector<QString>& values) {
    const QString& key = values[0];
    // An application passes if the buffer hasn't grown by the end. That holds only because flush,
    // which empties the buffer, comes after the comparison.
    const std::size_t before = out.size();
    for (std::size_t i = 1; i < columns.size(); ++i) {
      const QString& v = values[i];
      for (const QString& rule : columns[i].rules) {
        if (rule == u"r") {
          // An empty value can break this rule alone: the empty branch that follows skips the
          // others, so an optional field left blank gives no point.
          if (v.isEmpty()) point(key, columns[i].name, "required");
        } else if (v.isEmpty()) {
        } else if (rule == u"zip") {
          if (!zip(v)) point(key, columns[i].name, "zip");
        } else if (rule == u"phone") {
          if (!phone(v)) point(key, columns[i].name, "phone");
        } else if (rule == u"mobile") {
          if (!mobile(v)) point(key, columns[i].name, "mobile");
        } else if (rule == u"approval") {
          if (!approval(v)) point(key, columns[i].name, "approval-number");
        } else if (rule == u"form") {
          // With no forms loaded the rule is off; otherwise every filled-in form would be
          // reported.
          if (!forms.isEmpty() && !forms.contains(v)) point(key, columns[i].name, "lookup-entry");
        } else if (rule == u"other") {
          if (entrusting >= 0 && !values[entrusting].isEmpty() && enterpriseKey(v) == enterpriseKey(values[entrusting]))
            point(key, columns[i].name, "other-enterprise");
        } else if (rule == u"today") {
          if (dateOf(v) > today) point(key, columns[i].name, "not-after-today");
        } else if (rule == u"after-acceptance") {
          // A missing or unreadable acceptance date turns this rule off. The same day is accepted,
          // since only an earlier date is reported.
          const QDate date = dateOf(v), accepted = acceptance >= 0 ? dateOf(values[acceptance]) : QDate();
          if (accepted.isValid() && date < accepted) point(key, columns[i].name, "not-before-acceptance");
        }
      }
    }
    if (out.size() == before) out += (QStringLiteral("唯一编号") + key + QStringLiteral(": 通过\n")).toStdString();
    // Tested once an application, so the buffer can pass 64 KiB by one application's lines. What
    // remains at the end is written by main.
    if (out.size() > (1 << 16)) flush();
  }
  void flush() {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
  }
  std::string select() const {
    std::string text = "select ";
    // Result column i is columns[i], and both runners fill the values by that position. The names
    // go into the statement as given.
    for (std::size_t i = 0; i < columns.size(); ++i) text += (i ? "," : "") + columns[i].name.toStdString();
    return text + " from Register order by SerialNo";
  }
};

const char* kForms = "select CScopeName from InspScopeBm where ScopeStyle = 'D' order by OrderId";

int runSqlite(Checker& checker, const char* file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  // Keeps the forms and the applications in one read transaction, so a change committed between
  // the two selects isn't seen by the second alone.
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, kForms, -1, &statement, nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW)
    checker.forms.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
  // The same handle is used for the next statement, so the first must be finalized before it is
  // overwritten.
  sqlite3_finalize(statement);
  const std::string select = checker.select();
  if (sqlite3_prepare_v2(db, select.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    return 1;
  }
  std::vector<QString> values(checker.columns.size());
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The text is fetched before its byte count, so that the count is that of the UTF-8 form.
      // SQLite's pointer lasts only until the next step, hence the copy into a QString.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, int(i)));
      values[i] = text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, int(i))) : QString();
    }
    checker.check(values);
  }
  sqlite3_finalize(statement);
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // The loop also ends on an error, and only SQLITE_DONE means that all rows were read.
  return step == SQLITE_DONE ? 0 : 1;
}

bool ok(PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  // Begin, declare and commit answer with COMMAND_OK, select and fetch with TUPLES_OK. A null
  // result counts as a fatal error in libpq and fails here too.
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
  std::fprintf(stderr, "%s\n", PQresultErrorMessage(result));
  return false;
}

int runPq(Checker& checker, const char* conninfo) {
  PGconn* conn = PQconnectdb(conninfo);
  if (PQstatus(conn) != CONNECTION_OK) return 1;
  if (!ok(PQexec(conn, "begin transaction read only"))) return 1;
  PGresult* forms = PQexec(conn, kForms);
  if (!ok(forms)) return 1;
  for (int r = 0; r < PQntuples(forms); ++r) checker.forms.insert(QString::fromUtf8(PQgetvalue(forms, r, 0)));
  PQclear(forms);
  // Without a cursor PQexec would hold the whole table in memory. The cursor lives only inside the
  // transaction, so the commit must wait until the last fetch.
  if (!ok(PQexec(conn, ("declare rows no scroll cursor for " + checker.select()).c_str()))) return 1;
  std::vector<QString> values(checker.columns.size());
  for (;;) {
    PGresult* page = PQexec(conn, "fetch 1000 from rows");
    if (!ok(page)) return 1;
    const int rows = PQntuples(page);
    for (int r = 0; r < rows; ++r) {
      for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = PQgetisnull(page, r, int(i)) ? QString()
                                                 : QString::fromUtf8(PQgetvalue(page, r, int(i)), PQgetlength(page, r, int(i)));
      checker.check(values);
    }
    PQclear(page);
    // An empty page marks the end: 2500 rows take four fetches, of 1000, 1000, 500 and 0. The test
    // follows PQclear so that the last page is freed as well.
    if (rows == 0) break;
  }
  if (!ok(PQexec(conn, "commit"))) return 1;
  PQfinish(conn);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  Checker checker;
  for (int i = 3; i < argc; ++i) {
    const QStringList parts = QString::fromUtf8(argv[i]).split(u':');
    // An argument without a colon yields an empty rule list, so its column is read but not
    // checked.
    checker.columns.push_back({parts[0], parts.value(1).split(u',', Qt::SkipEmptyParts)});
    // Arguments from 3 on become columns from 0 on, so argument 5 is column 2.
    if (parts[0] == u"RegisterDate") checker.acceptance = i - 3;
    if (parts[0] == u"EntrustEntName") checker.entrusting = i - 3;
  }
  const std::string engine = argv[1];
  const int status = engine == "sqlite" ? runSqlite(checker, argv[2]) : runPq(checker, argv[2]);
  // Runs after a failure too, so the lines of applications already checked still appear.
  checker.flush();
  return status;
}
