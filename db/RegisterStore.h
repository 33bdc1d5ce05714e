#pragma once
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <optional>

#include "db/Database.h"
#include "record/ApplicationRecord.h"

namespace ondrevel {

// What a Save came to; the main window turns it into its messages.
struct SaveOutcome {
  enum class Status {
    Saved,       // written and committed; serialNo is the application's key
    MissingKey,  // the window's key names no stored row: nothing written, rolled back
    Failed,      // the store reported an error: rolled back, nothing written
  };
  Status status = Status::Failed;
  int serialNo = 0;  // Saved only
  QString error;     // Failed only: the store's own message
  // Failed only: the database refused these values (a constraint, a value too
  // long or out of range), a problem of this application rather than of the store.
  bool valuesRefused = false;
};

// The saved applications: rows of the Register table, one per application, on
// the program's one connection (local SQLite file, PostgreSQL or SQL Server).
// Every statement is parameterised; every write runs in its own transaction.
// The store keeps its statements prepared: it must not outlive the Database.
class RegisterStore {
 public:
  explicit RegisterStore(Database& database);
  ~RegisterStore();
  RegisterStore(const RegisterStore&) = delete;
  RegisterStore& operator=(const RegisterStore&) = delete;

  // The application stored under `serialNo`, or nothing when no row has that key.
  // Line texts and the application kind come back trimmed, long texts unchanged,
  // NULL texts as empty text and a NULL date as kNullDate.
  // Throws OndrevelError when the store fails.
  std::optional<ApplicationRecord> load(int serialNo);

  // Writes all fifty fields of `record` (line texts trimmed, long texts unchanged,
  // the application kind as its trimmed text, dates without time of day):
  // a new row when `keyText` (the window's key, blanks ignored) is empty, over the
  // row with that key otherwise. One transaction spans the key test, the write and
  // the read-back of the key; any failure rolls it back. `alsoInTransaction`, when
  // given, runs with the key before the commit, to write more in the same
  // transaction; what it throws fails the save. Never throws.
  SaveOutcome save(const ApplicationRecord& record, const QString& keyText,
                   const std::function<void(int serialNo)>& alsoInTransaction = {});

  // Deletes the row with `serialNo` in its own transaction; whether a row went.
  // Throws OndrevelError (after rolling back) when the store fails.
  bool remove(int serialNo);

  Database& database() { return m_database; }

 private:
  int insertRow(const ApplicationRecord& record);
  bool updateRow(const ApplicationRecord& record, int serialNo);
  void bindFields(QSqlQuery& query, const ApplicationRecord& record) const;
  QSqlQuery& prepared(std::optional<QSqlQuery>& slot, const QString& statement);

  Database& m_database;
  // Kept prepared; must go before the connection does.
  std::optional<QSqlQuery> m_load, m_insert, m_keyTest, m_update, m_delete;
};

// The texts of the main window's Save, which the window shows on top of save().
namespace saveMessages {
inline const QString kInformationTitle = QStringLiteral("信息");
inline const QString kQuestionTitle = QStringLiteral("询问");
inline const QString kWarningTitle = QStringLiteral("警告");
inline const QString kErrorTitle = QStringLiteral("错误");
inline const QString kNothingToSave = QStringLiteral("无委托生产资料需要保存。");
inline QString confirm(const QString& name) {
  return QStringLiteral("是否保存[") + name + QStringLiteral("]企业的委托生产申请资料?");
}
inline QString missingKey(const QString& key) {
  return QStringLiteral("出现意外错误：该唯一编号数据在数据库中不存在，请和Tolbrin公司开发部联系，唯一编号 = [") +
         key + u']';
}
inline QString failed(const QString& name, const QString& error) {
  return u'[' + name + QStringLiteral("]企业的委托生产申请数据保存出错。出错信息[") + error + u']';
}
inline QString saved(const QString& name) {
  return u'[' + name + QStringLiteral("]企业的委托生产申请数据保存成功。");
}
}  // namespace saveMessages

}  // namespace ondrevel
