// The baseline of the companion's start: a program that links QtCore and QtSql
// only and does the work of `ondrevel-cli --help` (write a usage text) or of
// `ondrevel-cli list --db FILE` on an empty database (open the SQLite file as
// the companion does, run the same search statement, write the header line).
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 2 && args[1] == QLatin1String("--help")) {
    QString text = QStringLiteral("用法：bare <命令> [选项] [参数]\n\n命令：\n");
    for (const char* name : {"init-db", "import", "export", "check", "list", "show", "delete", "print"})
      text += QStringLiteral("  %1  说明\n").arg(QLatin1String(name), -10);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return 0;
  }
  if (args.size() == 3 && args[1] == QLatin1String("list")) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QStringLiteral("file:%1?mode=rw").arg(args[2]));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) return 1;
    QSqlQuery query(db);
    for (const char* pragma : {"pragma journal_mode=WAL", "pragma synchronous=FULL", "pragma foreign_keys=ON"})
      query.exec(QString::fromLatin1(pragma));
    query.setForwardOnly(true);
    query.exec(QStringLiteral(
        "select SerialNo, SerialNumber, EntrustType, EntrustEntName, DrugName, DrugGG, DrugWH, DrugJX, "
        "AcceptEntName, WriteDate, RegDate, EntName from Register where 1=1 order by SerialNo"));
    int rows = 0;
    while (query.next()) ++rows;
    const QByteArray header = QStringLiteral("唯一编号  受理编号  委托生产类型  委托方企业名称  药品名称\n").toUtf8();
    std::fwrite(header.constData(), 1, size_t(header.size()), stdout);
    if (rows == 0) std::fputs("none\n", stderr);
    return 0;
  }
  return 2;
}
