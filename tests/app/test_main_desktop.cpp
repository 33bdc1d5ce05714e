// The main window on the desktop: the file it is started with and a file dropped
// on it are imported as the Import button imports; its file dialogs open where the
// user's files are; what it imports and exports goes into the desktop's list of
// recent files; its icon, its About box (F1) and its command line. Real widgets,
// a real local database and real files; stand-ins only for the person answering
// boxes and choosing files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/AboutBox.h"
#include "app/CommandLine.h"
#include "app/DesktopIdentity.h"
#include "app/DialogFolders.h"
#include "app/FunctionResizeTools.h"
#include "app/Main.h"
#include "app/RecentFiles.h"
#include "app/RecoveryFile.h"
#include "controls/Digiedit.h"
#include "exchange/ExchangeFile.h"
#include "exchange/ExchangeMessages.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramInfo.h"
#include "platform/UserDateFormats.h"
#include "tests/app/MainTestSupport.h"
#include "tests/app/MainWindowTest.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// Runs the event loop five times without waiting. One handled event may post another, so a single
// pass could return before an import started by a show or a drop has run. It does not wait for
// timers that are not yet due.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Only the enterprise name differs from sampleRecord(), so the name shown in the window tells
// which file was imported, while the other fields keep values a test can compare with.
ApplicationRecord fileRecord(const QString& enterprise) {
  ApplicationRecord record = sampleRecord();
  record.setText(FieldId::EntName, enterprise);
  return record;
}

// A dragged file as a file manager offers it: its URL, and its name as text too.
std::unique_ptr<QMimeData> draggedFiles(const QStringList& paths) {
  // With both kinds of data in one drag, a text field could insert the path as typing while the
  // window could import the URL. The drop tests depend on that competition.
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data->setUrls(urls);
  data->setText(paths.join(u'\n'));
  return data;
}

}  // namespace

// Each test has a home of its own: the documents folder the desktop names
// (~/文档, as a Chinese desktop has it) and no settings kept from another test.
class MainDesktopTest : public MainWindowTest {
 protected:
  // The folders and settings are put in place before the base class's SetUp, so that whatever it
  // starts already finds this test's documents folder and no remembered folders or recent files.
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    documents = home.filePath(QStringLiteral("文档"));
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // QStandardPaths takes the documents folder from this file. The path is written absolute and
    // in quotes, and the folder has to exist already, which the mkpath above sees to.
    ASSERT_TRUE(writeTextFile(config + QStringLiteral("/user-dirs.dirs"),
                              "XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n"));
    // The results of both removals are ignored, because a missing file is just the state wanted
    // here.
    QFile::remove(dialogFoldersPath());
    QFile::remove(recentFilesPath());
    MainWindowTest::SetUp();
    // Drops whatever boxes were recorded during the set-up, so that a test's check for no messages
    // or exactly one counts only its own.
    messages.clear();
  }

  // Makes the folder under the test's home if it is missing and returns its full path. Asking for
  // the same name again is harmless.
  QString folder(const QString& name) {
    const QString path = home.filePath(name);
    QDir().mkpath(path);
    return path;
  }
  // Returns the path it was given, so that a call can stand directly in a list of chooser answers.
  // Callers make the folder beforehand, usually with folder().
  QString exchangeFile(const QString& path, const QString& enterprise) {
    writeExchangeFile(path, fileRecord(enterprise));
    return path;
  }
  QString shownEnterprise() const { return window->edit(FieldId::EntName)->text(); }

  QTemporaryDir home;
  QString documents;
  FakeMessages messages;
  FakeFileChooser files;
};

TEST_F(MainDesktopTest, DialogsOpenInTheDocumentsFolderFirstThenWhereTheUserLastChoseAFile) {
  // The blank and the Chinese characters check that a remembered folder survives being written to
  // the settings and read back by a later window.
  const QString inbox = folder(QStringLiteral("收件 箱"));
  const QString outbox = folder(QStringLiteral("outbox"));
  // The answers follow the order of the clicks: the first is the file to import, the second the
  // name to export to.
  files.answers = {exchangeFile(inbox + QStringLiteral("/a.xml"), QStringLiteral("甲制药厂")),
                   outbox + QStringLiteral("/b.xml")};
  window->btnLoad->click();
  EXPECT_EQ(files.lastDirectory, documents);
  EXPECT_EQ(shownEnterprise(), QStringLiteral("甲制药厂"));
  window->btnExport->click();
  EXPECT_EQ(files.lastDirectory, documents) << "each dialog keeps its own folder";
  ASSERT_TRUE(QFileInfo::exists(outbox + QStringLiteral("/b.xml")));

  // The next run of the program: each dialog where it was last used.
  for (const bool import : {true, false}) {
    SCOPED_TRACE(import ? "import" : "export");
    // A new window stands for a new run, so what it knows of the folders must come from the saved
    // settings. The assignment destroys the former window, so the global frmMain has to be set
    // again at once or it would point to a deleted object.
    window = std::make_unique<TfrmMain>();
    frmMain = window.get();
    (import ? window->btnLoad : window->btnExport)->click();
    EXPECT_EQ(files.lastDirectory, import ? inbox : outbox);
  }

  // A folder that has gone since: the documents folder again; without one, home.
  ASSERT_TRUE(QDir(inbox).removeRecursively());
  window = std::make_unique<TfrmMain>();
  frmMain = window.get();
  window->btnLoad->click();
  EXPECT_EQ(files.lastDirectory, documents);
  ASSERT_TRUE(QDir(documents).removeRecursively());
  // Asked directly, without a window: the import folder and the documents folder are both gone by
  // now, which leaves only the last fallback.
  EXPECT_EQ(dialogStartFolder(DialogKind::Import), QDir::homePath());
}

TEST_F(MainDesktopTest, ImportedAndExportedFilesGoIntoTheDesktopsRecentFilesKeepingOthers) {
  // Another program's entry, as GTK writes the list.
  const QByteArray others =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\""
      " xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <bookmark href=\"file:///tmp/letter.odt\" added=\"2026-01-01T00:00:00Z\" modified=\"2026-01-01T00:00:00Z\""
      " visited=\"2026-01-01T00:00:00Z\"><info><metadata owner=\"http://freedesktop.org\">"
      "<mime:mime-type type=\"application/vnd.oasis.opendocument.text\"/><bookmark:applications>"
      "<bookmark:application name=\"writer\" exec=\"&apos;soffice %u&apos;\" modified=\"2026-01-01T00:00:00Z\""
      " count=\"1\"/></bookmark:applications></metadata></info></bookmark>\n</xbel>\n";
  // The list exists before the window touches it, so the two new entries have to be merged into
  // it; writing a fresh list would lose the letter.odt entry checked below.
  ASSERT_TRUE(writeTextFile(recentFilesPath(), others));
  const QString imported = exchangeFile(folder(QStringLiteral("收件"))+ QStringLiteral("/申请 1.xml"),
                                        QStringLiteral("乙制药厂"));
  // The name is given without an extension. The export adds ".XML", so the list must name the file
  // really written: "/report" becomes "/report.XML".
  const QString exported = folder(QStringLiteral("发出")) + QStringLiteral("/report");
  files.answers = {imported, exported};
  window->btnLoad->click();
  window->btnExport->click();

  QFile list(recentFilesPath());
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  const QByteArray text = list.readAll();
  EXPECT_TRUE(text.contains("file:///tmp/letter.odt")) << text.constData();
  for (const QString& path : {imported, exported + QStringLiteral(".XML")}) {
    SCOPED_TRACE(path.toStdString());
    // The href holds the percent-encoded URL, so the blank and the Chinese characters of the
    // imported path must not appear raw in the list.
    EXPECT_TRUE(text.contains("href=\"" + QUrl::fromLocalFile(path).toEncoded() + '"')) << text.constData();
  }
  // One for the import and one for the export. The entry that was there before has another type,
  // so a file listed twice would raise the count.
  EXPECT_EQ(text.count(kExchangeMimeType.toUtf8()), 2) << text.constData();
  EXPECT_TRUE(text.contains("name=\"ondrevel\"")) << text.constData();
}

TEST_F(MainDesktopTest, ARecentFilesListThatIsNoFileIsNeitherWaitedOnNorReplaced) {
  // mkfifo makes no parent folders, and it fails if the name is taken, which is why the removal in
  // SetUp matters here as well.
  QDir().mkpath(QFileInfo(recentFilesPath()).absolutePath());
  ASSERT_EQ(::mkfifo(QFile::encodeName(recentFilesPath()).constData(), 0600), 0);
  files.answers = {exchangeFile(folder(QStringLiteral("in")) + QStringLiteral("/a.xml"), QStringLiteral("丙制药厂"))};
  window->btnLoad->click();  // would block for ever on the FIFO if it were opened for reading
  EXPECT_EQ(shownEnterprise(), QStringLiteral("丙制药厂"));
  // A list written anew in its place would be a regular file and make isFile() true. The import
  // itself has succeeded, and the list that could not be updated raises no box.
  EXPECT_TRUE(QFileInfo(recentFilesPath()).isFile() == false);
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'|').toStdString();

  // A damaged list is left as it is too.
  QFile::remove(recentFilesPath());
  // The text breaks off inside a tag, so it cannot be parsed as XML. The file being added still
  // exists from the import above, so the refusal comes from the list and not from the file.
  ASSERT_TRUE(writeTextFile(recentFilesPath(), "<xbel version=\"1.0\"><bookmark href="));
  EXPECT_FALSE(addRecentFile(home.filePath(QStringLiteral("in/a.xml"))));
  QFile list(recentFilesPath());
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  EXPECT_EQ(list.readAll(), QByteArray("<xbel version=\"1.0\"><bookmark href="));
}

TEST_F(MainDesktopTest, TheFileGivenAtStartIsImportedWhenTheWindowFirstShows) {
  const QString good = exchangeFile(folder(QStringLiteral("in")) + QStringLiteral("/好.xml"), QStringLiteral("丁制药厂"));
  // The file is set before show(), since the import belongs to the first showing; settle() then
  // gives it time to run.
  window->setStartFile(good);
  window->show();
  settle();
  EXPECT_EQ(shownEnterprise(), QStringLiteral("丁制药厂"));
  EXPECT_TRUE(window->edtSerialNo->text().isEmpty()) << "an imported application is a new one";
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'|').toStdString();
  // Only at the first showing.
  window->btnClear->click();
  // The window was cleared just before, so a second import at this second showing would be seen by
  // the enterprise name coming back.
  window->hide();
  window->show();
  settle();
  EXPECT_TRUE(shownEnterprise().isEmpty());
}

TEST_F(MainDesktopTest, AStartFileThatCannotBeUsedSaysWhatImportSaysAndLeavesTheWindowEmpty) {
  const QString wrongRoot = folder(QStringLiteral("in")) + QStringLiteral("/wrong.xml");
  ASSERT_TRUE(writeTextFile(wrongRoot, "<?xml version='1.0' encoding='GB2312'?>\r\n<Other/>\r\n"));
  const QString missing = home.filePath(QStringLiteral("in/missing.xml"));
  struct Case {
    QString file;
    QStringList said;
  };
  // The whole list of texts is compared, so order and number count too: a readable file with the
  // wrong root element gives the specific reason and then the general failure, a missing file only
  // the general one.
  for (const Case& c : {Case{wrongRoot, {kImportWrongRootText, kImportFailedText}}, Case{missing, {kImportFailedText}}}) {
    SCOPED_TRACE(c.file.toStdString());
    messages.clear();
    // Each case needs a window of its own, because a start file is imported only at a window's
    // first showing.
    window = std::make_unique<TfrmMain>();
    frmMain = window.get();
    window->setStartFile(c.file);
    window->show();
    settle();
    EXPECT_EQ(messages.texts(), c.said);
    EXPECT_TRUE(shownEnterprise().isEmpty());
  }
}

TEST_F(MainDesktopTest, AFileDroppedAnywhereOnTheWindowIsImportedNotTypedIntoTheField) {
  window->show();
  settle();
  const QString file = exchangeFile(folder(QStringLiteral("in")) + QStringLiteral("/拖.xml"), QStringLiteral("戊制药厂"));
  // A text field is the hardest place to drop on, as it could take the dragged path as text. The
  // events are sent straight to it, so the position is in its own coordinates.
  QWidget* field = window->edit(FieldId::DrugName);
  const QPoint at = field->rect().center();
  const auto data = draggedFiles({file});

  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(field, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << "never a move, which would take the file away";
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(field, &drop);
  EXPECT_TRUE(drop.isAccepted());
  settle();
  EXPECT_EQ(shownEnterprise(), QStringLiteral("戊制药厂"));
  // The field holds the file's medicine name and nothing of the dropped path. The enterprise
  // passed to fileRecord is empty because only DrugName is read from it, trimmed for comparison
  // with what the field shows.
  EXPECT_EQ(window->edit(FieldId::DrugName)->text(), fileRecord({}).text(FieldId::DrugName).trimmed());
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(MainDesktopTest, DragsThatAreNoSingleFileAreLeftToTheFields) {
  window->show();
  settle();
  const QString a = exchangeFile(folder(QStringLiteral("in")) + QStringLiteral("/a.xml"), QStringLiteral("己"));
  // Uses the folder "in" that the line above has made.
  const QString b = exchangeFile(home.filePath(QStringLiteral("in/b.xml")), QStringLiteral("庚"));
  auto text = std::make_unique<QMimeData>();
  text->setText(QStringLiteral("拖来的文字"));
  auto remote = std::make_unique<QMimeData>();
  remote->setUrls({QUrl(QStringLiteral("https://example.org/a.xml"))});
  struct Case {
    const char* what;
    std::unique_ptr<QMimeData> data;
    // What the source of the drag allows. With a move alone there is no copy to accept, so even a
    // single local file must be left alone.
    Qt::DropActions actions;
  };
  Case cases[] = {{"two files", draggedFiles({a, b}), Qt::CopyAction},
                  {"a file that can only be moved", draggedFiles({a}), Qt::MoveAction},
                  {"text", std::move(text), Qt::CopyAction},
                  {"a remote address", std::move(remote), Qt::CopyAction}};
  // The pages' sheet takes no drops of its own: only the window's file drop could.
  QWidget* sheet = window->ScrollBox[0];
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDropEvent drop(QPointF(5, 5), c.actions, c.data.get(), Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(sheet, &drop);
    settle();
    // All cases share one window, which works because none may import anything: the name must
    // still be empty after each.
    EXPECT_TRUE(shownEnterprise().isEmpty());
  }
  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(MainDesktopTest, F1ShowsTheVersionTheDatabaseAndWhereTheFilesAre) {
  window->show();
  // Keys pressed as shortcuts are handled only in the active window, so the test waits for that
  // before it presses F1.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(window.get(), Qt::Key_F1);
  ASSERT_EQ(messages.shown.size(), 1u);
  const MessageRequest& box = messages.shown[0];
  EXPECT_EQ(box.title, kAboutTitle);
  EXPECT_EQ(box.owner, window.get());
  // The relative path is resolved against the current working folder, so the box has to show the
  // full path of the database this run uses.
  const QString database = QFileInfo(QStringLiteral("dbs/EntDBS.db")).absoluteFilePath();
  for (const QString& expected :
       {QStringLiteral("Ondrevel电子填报系统"), QStringLiteral("版本 ") + programVersion(), database, recoveryFolder(),
        programFolder() + QStringLiteral("config.ini"), userDateFormatsPath(), dialogFoldersPath()}) {
    EXPECT_TRUE(box.text.contains(expected)) << expected.toStdString() << " not in\n" << box.text.toStdString();
  }
  // The loop above would pass with whatever programVersion() returns; this ties it to the version
  // the project is built with.
  EXPECT_EQ(programVersion(), QStringLiteral(ONDREVEL_TEST_PROJECT_VERSION));
}

TEST_F(MainDesktopTest, TheWindowCarriesTheProgramsIconAndDesktopEntry) {
  const QIcon icon = window->windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {32, 48, 64}) {
    SCOPED_TRACE(size);
    // pixmap() can scale a larger picture down, so availableSizes() is what shows that the size
    // itself is supplied, and pixmap() that it can be loaded.
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    EXPECT_FALSE(icon.pixmap(size).isNull());
  }
  // Sets the identity of the whole application, separate from the window's own icon checked above.
  // The desktop file name is given without its ".desktop" suffix.
  applyDesktopIdentity();
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.ondrevel.Ondrevel"));
  EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
}

// A relative name is made absolute against the current folder, and a file URL is decoded to a
// path, "%E7%94%B3" to "申". After "--" a leading dash belongs to the name. Help wins even when a
// file is given, while two files, an unknown option or an empty name are usage errors.
TEST(WindowCommandLine, NamesAFileToImportAndAnswersHelpAndVersionAlone) {
  using Action = WindowCommandLine::Action;
  const QString here = QDir::currentPath();
  struct Case {
    QStringList arguments;
    Action action;
    QString file;
  };
  const Case cases[] = {
      {{}, Action::Run, {}},
      {{QStringLiteral("a.xml")}, Action::Run, here + QStringLiteral("/a.xml")},
      {{QStringLiteral("/data/申请 1.xml")}, Action::Run, QStringLiteral("/data/申请 1.xml")},
      {{QStringLiteral("file:///data/%E7%94%B3.xml")}, Action::Run, QStringLiteral("/data/申.xml")},
      {{QStringLiteral("--"), QStringLiteral("-dash.xml")}, Action::Run, here + QStringLiteral("/-dash.xml")},
      {{QStringLiteral("--version")}, Action::Version, {}},
      {{QStringLiteral("a.xml"), QStringLiteral("--help")}, Action::Help, {}},
      {{QStringLiteral("-h")}, Action::Help, {}},
      {{QStringLiteral("a.xml"), QStringLiteral("b.xml")}, Action::UsageError, {}},
      {{QStringLiteral("--frobnicate")}, Action::UsageError, {}},
      {{QString()}, Action::UsageError, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const WindowCommandLine line = parseWindowCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.file, c.file);
    // Compares two truth values: an error text must be there for a usage error and absent for
    // every other action.
    EXPECT_EQ(line.error.isEmpty(), c.action != Action::UsageError);
  }
  EXPECT_EQ(windowVersionText(), QStringLiteral("ondrevel ") + programVersion() + u'\n');
  EXPECT_TRUE(windowHelpText().startsWith(QStringLiteral("用法：ondrevel [选项] [文件]\n")));
}
