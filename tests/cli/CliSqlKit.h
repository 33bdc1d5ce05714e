#pragma once
// Statements run on a test's database file as another program would run them,
// outside the companion: a connection of its own, gone before the companion runs.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>

namespace ondrevel::testing {

inline void onDatabaseFile(const QString& file, const std::function<void(QSqlQuery&)>& work) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "outside");
    db.setDatabaseName(file);
    if (db.open()) {
      QSqlQuery query(db);
      work(query);
    } else {
      ADD_FAILURE() << "cannot open " << file.toStdString();
    }
  }
  QSqlDatabase::removeDatabase("outside");
}

}  // namespace ondrevel::testing
