// The main window on a real PostgreSQL server that ends the window's session
// under it: an administrator's pg_terminate_backend, a restart with pg_ctl, a
// server stopped for a while. With typing unsaved in the window, the next Save,
// Search, Load and Delete work, or say plainly that the server is away and keep
// the typing; a Save whose session ends midway is a failure and is not replayed.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>

#include "app/Main.h"
#include "app/SaveMessages.h"
#include "app/Searchreg.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "db/SearchResultModel.h"
#include "platform/ErrorBox.h"
#include "tests/app/MainTestSupport.h"
#include "tests/db/ServerTestKit.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// How the server takes the window's session away.
enum class Interruption { EndSession, Restart };

// A program folder whose config.ini and server.ini choose `server`, the data
// module connected through them as the program-wide `dm`, and the main window.
class ServerProgram {
 public:
  // The order of the steps matters. The ini files are in place before Tdm is built on the folder,
  // and dm is set before TfrmMain is made, because the window's constructor is handed no
  // connection.
  explicit ServerProgram(const ConnectionSettings& server) {
    copyProgramFiles(m_folder.path());
    writeTextFile(m_folder.filePath(QStringLiteral("config.ini")), "[environment]\r\nconnect=server\r\n");
    // User and database go in with one arg() call, so a percent mark inside the user name is not
    // taken for the place of the database.
    writeTextFile(m_folder.filePath(QStringLiteral("server.ini")),
                  QStringLiteral("[server]\ndriver=postgresql\nhost=%1\nport=%2\nuser=%3\ndatabase=%4\ntimeout=10\n")
                      .arg(server.host)
                      .arg(server.port)
                      .arg(server.user, server.database)
                      .toUtf8());
    m_workingDirectory = std::make_unique<ScopedWorkingDirectory>(m_folder.path());
    m_programFolder = std::make_unique<ScopedProgramFolder>(m_folder.path() + u'/');
    setApplicationTitle(kApplicationTitle);
    m_data = std::make_unique<Tdm>(m_folder.path() + u'/');
    // A throw here means the destructor will not run. Nothing is left dangling, since dm is set
    // only on the next line and the members built so far are destroyed by the language.
    if (!m_data->isConnected()) throw std::runtime_error("the window's server did not connect");
    dm = m_data.get();
    window = std::make_unique<TfrmMain>();
    frmMain = window.get();
    window->ClearForm();
  }
  // The window goes first, while dm still points at a live data module; dm is cleared before that
  // module is destroyed.
  ~ServerProgram() {
    window.reset();
    dm = nullptr;
    m_data.reset();
  }

  std::unique_ptr<TfrmMain> window;

 private:
  // Declared first and so destroyed last, after the two scoped objects that were set to its path.
  QTemporaryDir m_folder;
  ScopedClock m_clock{QDateTime(QDate(2004, 3, 5), QTime(10, 30))};
  std::unique_ptr<ScopedWorkingDirectory> m_workingDirectory;
  std::unique_ptr<ScopedProgramFolder> m_programFolder;
  std::unique_ptr<Tdm> m_data;
};

// The person at the search dialog: it is shown for real (its showing searches),
// then `script` does what the person does.
class PersonAtSearch : public TfrmSearchReg {
 public:
  std::function<void(TfrmSearchReg&)> script;
  // Runs no event loop of its own. The same object serves several searches, so the result is put
  // back to Rejected first; a choice left from the last search would otherwise be returned again.
  // When the script's own click has already hidden the dialog, Close is not pressed and the result
  // stays as that click set it.
  int exec() override {
    setResult(Rejected);
    show();
    if (script) script(*this);
    if (isVisible()) btnCloseClick();
    return result();
  }
};

// The window on a database of its own: on the test script's server when the
// server only ends sessions, on a server of the test's own when it restarts.
class ServerWindow {
 protected:
  // False (with `skip` set) when there is no test server here.
  bool start(Interruption interruption, QString* skip) {
    m_interruption = interruption;
    ConnectionSettings admin;
    // A restart cuts off every client of a server, so this case cannot use the shared one.
    if (interruption == Interruption::Restart) {
      m_private = PrivatePostgres::start(skip);
      if (!m_private) return false;
      admin = m_private->settings();
    } else {
      const std::optional<ConnectionSettings> shared = sharedServerSettings(QStringLiteral("postgres"), skip);
      if (!shared) return false;
      admin = *shared;
    }
    // The administrator's session stays outside the window's database, since PostgreSQL refuses to
    // drop the database a session is connected to.
    m_admin = Database::open(admin);
    m_name = uniqueServerDatabaseName("ondrevel_window");
    m_settings = createServerDatabase(*m_admin, admin, m_name);
    program = std::make_unique<ServerProgram>(m_settings);
    window = program->window.get();
    search = std::make_unique<PersonAtSearch>();
    frmSearchReg = search.get();
    return true;
  }
  // Also runs after a start() that skipped or threw halfway, because GoogleTest calls TearDown
  // then too; this is why m_admin is tested for null. The window and the watcher let go of the
  // database before it is dropped, and a private server goes last, after the sessions on it.
  void stop() {
    frmSearchReg = nullptr;
    search.reset();
    program.reset();
    m_watcher.reset();
    if (m_admin) {
      try {
        // FORCE ends sessions still open in the database, which would otherwise block the drop. A
        // failure is swallowed so that clearing up does not change the test's result.
        m_admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
      } catch (const std::exception&) {
      }
    }
    m_admin.reset();
    m_private.reset();
  }

  // The server takes the window's session away, and is there again.
  void interrupt() {
    // The test closes its own two sessions before the restart. The administrator's is opened again
    // at once, the watcher's when stored() or rows() next needs it.
    if (m_interruption == Interruption::Restart) {
      m_watcher.reset();
      m_admin.reset();
      m_private->restart();
      m_admin = Database::open(m_private->settings());
    } else {
      // A count of zero would mean that nothing was interrupted and the step proved nothing. The
      // assertion returns from this helper alone; the calling test goes on with the failure
      // recorded.
      ASSERT_GE(terminateSessions(*m_admin, m_name), 1);
    }
  }

  // The application as the database holds it, read on a session of the test's own.
  std::optional<ApplicationRecord> stored(int serialNo) {
    if (!m_watcher) m_watcher = Database::open(m_settings);
    // Reading through another session shows what the window has committed, not what its own
    // session might still see.
    return RegisterStore(*m_watcher).load(serialNo);
  }
  int rows() {
    if (!m_watcher) m_watcher = Database::open(m_settings);
    QSqlQuery count(m_watcher->connection());
    m_watcher->prepare(count, QStringLiteral("select count(*) from Register"));
    m_watcher->exec(count);
    m_watcher->next(count);
    return count.value(0).toInt();
  }
  // The boxes that told of a failure (titles 错误 and 警告, and the standard error box).
  QStringList failures() const {
    // Other boxes are left out, so a plain notice such as 删除成功 does not count as a failure.
    QStringList texts;
    for (const MessageRequest& box : messages.shown)
      if (box.icon == MessageIcon::Error || box.icon == MessageIcon::Warning) texts << box.text;
    return texts;
  }
  // Gives 0 while the hidden key field is empty, so a value above 0 means the application has been
  // saved or loaded.
  int key() const { return window->edtSerialNo->text().toInt(); }
  void type(FieldId field, const QString& text) {
    // Focus comes before the move to the end, because a field without focus shows its start and
    // has its caret there. The text is thus added after what the field holds.
    window->edit(field)->setFocus();
    window->edit(field)->end(false);
    typeText(window->edit(field), text);
  }

  Interruption m_interruption = Interruption::EndSession;
  // Null when the shared server is used, so halt(), resume() and restart() need a start with
  // Interruption::Restart.
  std::unique_ptr<PrivatePostgres> m_private;
  std::unique_ptr<Database> m_admin;
  std::unique_ptr<Database> m_watcher;
  QString m_name;
  ConnectionSettings m_settings;
  FakeMessages messages;
  std::unique_ptr<ServerProgram> program;
  // Borrowed from program and valid until stop() destroys that.
  TfrmMain* window = nullptr;
  std::unique_ptr<PersonAtSearch> search;
};

class ServerWindowTest : public ::testing::TestWithParam<Interruption>, protected ServerWindow {
 protected:
  void SetUp() override {
    QString skip;
    if (!start(GetParam(), &skip)) GTEST_SKIP() << skip.toStdString();
  }
  void TearDown() override { stop(); }
};

// The session ends itself in the middle of the window's Save.
class SessionEndsInSaveTest : public ::testing::Test, protected ServerWindow {
 protected:
  void SetUp() override {
    QString skip;
    // No outside interruption is needed here: the shared server will do, as a trigger in the
    // test's own database ends the session.
    if (!start(Interruption::EndSession, &skip)) GTEST_SKIP() << skip.toStdString();
  }
  void TearDown() override { stop(); }
};

// The window's server stops for a while.
class StoppedServerTest : public ::testing::Test, protected ServerWindow {
 protected:
  void SetUp() override {
    QString skip;
    // Restart is chosen for the private server it brings; interrupt() is not called by this
    // fixture's test.
    if (!start(Interruption::Restart, &skip)) GTEST_SKIP() << skip.toStdString();
  }
  void TearDown() override { stop(); }
};

}  // namespace

// The steps build on one another and must keep their order: the first row is overwritten, a second
// is added, the search finds two and loads the first, the second is deleted, and the first is
// saved again. A fresh interruption comes before each.
TEST_P(ServerWindowTest, SaveSearchLoadAndDeleteWorkOnceTheServerHasTakenTheSessionAway) {
  window->writeRecord(sampleRecord());
  window->btnSave->click();
  ASSERT_TRUE(failures().isEmpty()) << failures().join(u'\n').toStdString();
  const int first = key();
  ASSERT_GT(first, 0);

  struct Step {
    const char* name;
    std::function<void()> act;
    std::function<void()> check;
  };
  // Set by the check of the second step and read by the check of the Delete step, which is why it
  // lives outside the table.
  int second = 0;
  int shownRows = -1;
  const Step steps[] = {
      {"Save over the saved row, with typing unsaved",
       [&] {
         type(FieldId::DrugName, QStringLiteral("改一"));
         window->btnSave->click();
       },
       [&] {
         EXPECT_EQ(messages.shown.back().text, saveMessages::saved(QStringLiteral("华北制药厂")));
         EXPECT_EQ(stored(first), window->readRecord());
       }},
      {"Save of a new application",
       [&] {
         // Clearing empties the hidden key, so this Save adds a row instead of writing over the
         // first one.
         window->btnClear->click();
         ApplicationRecord other = sampleRecord();
         other.setText(FieldId::EntName, QStringLiteral("太极集团"));
         window->writeRecord(other);
         window->btnSave->click();
       },
       [&] {
         second = key();
         EXPECT_GT(second, first);
         EXPECT_EQ(stored(second), window->readRecord());
       }},
      {"Search and Load",
       [&] {
         search->script = [&](TfrmSearchReg& dialog) {
           // Row 0 is the first application and row 1 the second, an order the Delete step relies
           // on as well.
           shownRows = dialog.Query->rowCount();
           dialog.DBGrid->setCurrentIndex(dialog.Query->index(0, 0));
           dialog.btnSelect->click();
         };
         window->btnSearch->click();
       },
       [&] {
         EXPECT_EQ(shownRows, 2);
         EXPECT_EQ(key(), first);
         EXPECT_EQ(window->readRecord(), stored(first));
       }},
      {"Delete",
       [&] {
         search->script = [&](TfrmSearchReg& dialog) {
           dialog.DBGrid->setCurrentIndex(dialog.Query->index(1, 0));
           dialog.btnDelete->click();
           // The script leaves the dialog open after deleting; exec() then closes it as Rejected,
           // and the form keeps the first application for the last step.
           shownRows = dialog.Query->rowCount();
         };
         window->btnSearch->click();
       },
       [&] {
         EXPECT_EQ(messages.texts().back(), QStringLiteral("删除成功"));
         EXPECT_EQ(shownRows, 1);
         EXPECT_FALSE(stored(second).has_value());
       }},
      {"Save of the loaded application",
       [&] {
         type(FieldId::AcceptEntName, QStringLiteral("改二"));
         window->btnSave->click();
       },
       [&] { EXPECT_EQ(stored(first), window->readRecord()); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The interruption comes right before the action, so the action is the first to meet the lost
    // session. Old boxes are cleared in between, and failures() then speaks for this step alone.
    interrupt();
    messages.clear();
    step.act();
    EXPECT_TRUE(failures().isEmpty()) << failures().join(u'\n').toStdString();
    step.check();
  }
  EXPECT_EQ(rows(), 1);
}

TEST_F(SessionEndsInSaveTest, TheSaveFailsKeepsTheTypingAndTheNextSaveWorks) {
  m_watcher = Database::open(m_settings);
  // The function ends the very backend it runs in. The sleep gives the termination time to take
  // effect before RETURN NEW could let the insert go on.
  m_watcher->exec(QStringLiteral(
      "CREATE FUNCTION ends_its_session() RETURNS trigger AS $$ "
      "BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); RETURN NEW; END $$ LANGUAGE plpgsql"));
  // The trigger fires on INSERT, which is what saving a new application needs; the watcher's own
  // session only counts, reads and changes the schema, so it survives.
  m_watcher->exec(QStringLiteral(
      "CREATE TRIGGER EndsItsSession BEFORE INSERT ON Register FOR EACH ROW EXECUTE FUNCTION ends_its_session()"));
  window->writeRecord(sampleRecord());
  const ApplicationRecord typed = window->readRecord();
  window->btnSave->click();
  ASSERT_EQ(failures().size(), 1);
  const QString text = failures().front();
  // The expected text is built with an empty reason and loses its last character, so the
  // comparison covers the beginning of the box and leaves the reason to the checks below.
  EXPECT_TRUE(text.startsWith(saveMessages::failed(QStringLiteral("华北制药厂"), QString()).chopped(1))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("写入中途断开"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("数据库中的内容没有改变"))) << text.toStdString();
  EXPECT_EQ(window->readRecord(), typed);
  // With no key taken over from the failed attempt, the next Save is again that of a new
  // application.
  EXPECT_TRUE(window->edtSerialNo->text().isEmpty());
  EXPECT_EQ(rows(), 0);

  m_watcher->exec(QStringLiteral("DROP TRIGGER EndsItsSession ON Register"));
  messages.clear();
  window->btnSave->click();
  EXPECT_TRUE(failures().isEmpty()) << failures().join(u'\n').toStdString();
  // A replay of the first Save, besides the click just made, would show up here as 2 rows.
  EXPECT_EQ(rows(), 1) << "saved once, never replayed";
  EXPECT_EQ(stored(key()), typed);
}

TEST_F(StoppedServerTest, SaveAndSearchSayTheServerIsAwayAndTheTypingStaysUntilItIsBack) {
  window->writeRecord(sampleRecord());
  window->btnSave->click();
  const int saved = key();
  const qint64 version = window->rowVersion();
  type(FieldId::DrugName, QStringLiteral("未保存的修改"));
  const ApplicationRecord typed = window->readRecord();
  // The test's own sessions are closed before the server stops. The administrator's is not opened
  // again, so stop() skips the drop in this test.
  m_watcher.reset();
  m_admin.reset();
  m_private->halt();

  messages.clear();
  window->btnSave->click();
  ASSERT_EQ(failures().size(), 1) << messages.texts().join(u'\n').toStdString();
  for (const char* part : {"保存出错", "重新连接也没有成功", "什么也没有写入数据库", "请确认数据库服务器已经启动"})
    EXPECT_TRUE(failures().front().contains(QString::fromUtf8(part))) << failures().front().toStdString();
  EXPECT_EQ(window->readRecord(), typed);
  EXPECT_EQ(key(), saved);
  // Key and row version must outlast the failed Save: the Save after the server's return goes to
  // the same row with them.
  EXPECT_EQ(window->rowVersion(), version);
  QString reason;
  EXPECT_FALSE(dm->Connection().usable(&reason));
  EXPECT_TRUE(reason.contains(QStringLiteral("重新连接也没有成功"))) << reason.toStdString();

  // Search says the same, not a driver's silence over an empty grid.
  messages.clear();
  // Starts at -1, so the 0 expected below proves that the script ran and saw an empty grid, not
  // that it was skipped.
  int shownRows = -1;
  search->script = [&](TfrmSearchReg& dialog) { shownRows = dialog.Query->rowCount(); };
  window->btnSearch->click();
  ASSERT_EQ(failures().size(), 1) << messages.texts().join(u'\n').toStdString();
  EXPECT_TRUE(failures().front().contains(QStringLiteral("重新连接也没有成功"))) << failures().front().toStdString();
  EXPECT_FALSE(failures().front().contains(QStringLiteral("驱动程序没有给出原因")));
  EXPECT_EQ(shownRows, 0);
  EXPECT_EQ(window->readRecord(), typed);

  m_private->resume();
  // Nothing in the test reopens the window's connection; usable() has to bring it back by itself
  // once the server answers.
  EXPECT_TRUE(dm->Connection().usable());
  messages.clear();
  window->btnSave->click();
  EXPECT_TRUE(failures().isEmpty()) << failures().join(u'\n').toStdString();
  // The key is unchanged and the search below finds one row, so the Save wrote over the old row
  // and added none.
  EXPECT_EQ(key(), saved);
  EXPECT_EQ(stored(saved), typed);
  search->script = [&](TfrmSearchReg& dialog) { shownRows = dialog.Query->rowCount(); };
  window->btnSearch->click();
  EXPECT_EQ(shownRows, 1);
  EXPECT_TRUE(failures().isEmpty()) << failures().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerWindowTest, ::testing::Values(Interruption::EndSession, Interruption::Restart),
                         [](const ::testing::TestParamInfo<Interruption>& info) {
                           // The returned word becomes the end of the test's name, where
                           // GoogleTest accepts only letters, digits and underscores and wants no
                           // duplicates.
                           return info.param == Interruption::Restart ? "Restart" : "EndSession";
                         });
