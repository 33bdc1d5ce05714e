// The least a window can do to show a search's first rows from a server, for
// bench_server: Qt Widgets and Qt's PostgreSQL driver only. Each "click" opens a
// cursor for the statement inside a read transaction, fetches 64 rows into a
// plain item model, shows them in a QTableView and paints it; timed from the
// click to the grid painted. Prints the median in ms.
//   search_bare host port user database clicks statement
// The password comes from PGPASSWORD.
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool run(QSqlQuery& query, const QString& statement) {
  if (query.exec(statement)) return true;
  std::fprintf(stderr, "%s\n", qPrintable(query.lastError().text()));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 7) return 2;
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"));
  db.setHostName(QString::fromLocal8Bit(argv[1]));
  db.setPort(QString::fromLocal8Bit(argv[2]).toInt());
  db.setUserName(QString::fromLocal8Bit(argv[3]));
  db.setDatabaseName(QString::fromLocal8Bit(argv[4]));
  db.setPassword(qEnvironmentVariable("PGPASSWORD"));
  if (!db.open()) {
    std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
    return 1;
  }
  const int clicks = std::max(1, QString::fromLocal8Bit(argv[5]).toInt());
  const QString statement = QString::fromUtf8(argv[6]);
  QTableView view;
  view.resize(792, 400);
  view.show();
  QCoreApplication::processEvents();
  std::vector<double> ms;
  for (int i = 0; i <= clicks; ++i) {  // the first as the dialog's own first showing
    QElapsedTimer timer;
    timer.start();
    auto* model = new QStandardItemModel(&view);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!run(query, QStringLiteral("begin transaction read only")) ||
        !run(query, QStringLiteral("declare rows no scroll cursor for ") + statement) ||
        !run(query, QStringLiteral("fetch 64 from rows")))
      return 1;
    const int columns = query.record().count();
    model->setColumnCount(columns);
    while (query.next()) {
      QList<QStandardItem*> row;
      for (int c = 0; c < columns; ++c) row << new QStandardItem(query.value(c).toString());
      model->appendRow(row);
    }
    if (!run(query, QStringLiteral("close rows")) || !run(query, QStringLiteral("commit"))) return 1;
    QAbstractItemModel* old = view.model();
    view.setModel(model);
    delete old;
    view.viewport()->repaint();
    if (i > 0) ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    if (model->rowCount() == 0) return 3;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.3f\n", ms[ms.size() / 2]);
  return 0;
}
