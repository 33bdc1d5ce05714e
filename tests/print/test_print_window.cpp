// The window's print with the office client kept in the print plug-in. This
// process prints as the window does (FunctionWordRun's own backend) and, like the
// window, links nothing of the office: until its first print it has loaded none
// of the office's libraries; the print loads the plug-in beside its executable
// (the build links it there) and reaches the office on the window's pipe through
// it, as a visible office on a profile that is not the program's, left running.
// Here that office is a headless one on a private profile, started for the test
// on the window's pipe; so this runs alone with the office tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/WordRunFactory.h"
#include "print/FunctionWordRun.h"
#include "print/PluginOfficeBackend.h"
#include "print/PrintApplication.h"
#include "print/PrintPlugin.h"
#include "record/ApplicationRecord.h"
#include "tests/print/OfficeProbe.h"
#include "tests/support/TestSupport.h"

using namespace ondrevel;
using ondrevel::testing::askOffice;
using ondrevel::testing::FakeMessages;

namespace {

const QString kOfficeProgram = QStringLiteral("/usr/lib/libreoffice/program/soffice");

QString builtTemplate() { return ondrevel::testing::builtProgramFolder() + "dot/Ondrevel.dot"; }

QString loadedLibraries() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(maps.readAll());
}

// What of the office's client (and the plug-in carrying it) this process has loaded.
QStringList officeClientIn(const QString& libraries) {
  QStringList found;
  for (const QString& name : {QStringLiteral("ondrevel-print.so"), QStringLiteral("libuno_"),
                              QStringLiteral("/libreoffice/")})
    if (libraries.contains(name)) found << name;
  return found;
}

// The socket an office listening on `pipe` answers on (as the office's runtime names it).
QString officeSocket(const QString& pipe) { return QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(pipe); }

bool somethingListensOn(const QString& pipe) {
  const QByteArray path = officeSocket(pipe).toLocal8Bit();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
  const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return connected;
}

// A headless office on `pipe` with the profile in `folder`, kept by a small
// Python guard that ends the office's whole group when its input closes: when the
// test is done, or when this process dies however it dies.
class GuardedOffice {
 public:
  GuardedOffice(const QString& folder, const QString& pipe) {
    static const char* const guard = R"py(
import os, signal, subprocess, sys, time, uno
office, profile, pipe = sys.argv[1:4]
process = subprocess.Popen(
    [office, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck",
     "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
     "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
def end():
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=10)
    except Exception:
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except Exception:
        pass
try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + 120
    while True:
        try:
            resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            if process.poll() is not None or time.monotonic() > deadline:
                print("no office", flush=True)
                sys.exit(1)
            time.sleep(0.3)
    print("ready", flush=True)
    sys.stdin.read()
finally:
    end()
)py";
    m_guard.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), QString::fromUtf8(guard), kOfficeProgram, folder, pipe});
    m_guard.waitForStarted(10000);
    QByteArray said;
    while (!said.contains('\n') && m_guard.waitForReadyRead(150000)) said += m_guard.readAllStandardOutput();
    m_ready = said.startsWith("ready");
  }
  ~GuardedOffice() {
    m_guard.closeWriteChannel();
    if (!m_guard.waitForFinished(30000)) m_guard.kill();
    m_guard.waitForFinished(5000);
  }
  bool ready() const { return m_ready; }
  bool running() const { return m_guard.state() == QProcess::Running; }

 private:
  QProcess m_guard;
  bool m_ready = false;
};

// The office's own view of the document holding `marker`, read over the pipe by
// the office's Python: whether its window is shown and where the insertion point
// is; "none" when no document holds it.
QString documentView(const QString& pipe, const QString& marker) {
  return askOffice(pipe, R"py(
found = "none"
for document in desktop.getComponents():
    if not hasattr(document, "createSearchDescriptor"):
        continue
    search = document.createSearchDescriptor()
    search.setSearchString(sys.argv[2])
    if document.findFirst(search) is None:
        continue
    controller = document.getCurrentController()
    window = controller.getFrame().getContainerWindow()
    cursor = controller.getViewCursor()
    atStart = document.getText().compareRegionStarts(cursor, document.getText().getStart()) == 0
    found = ("shown" if window.isVisible() else "hidden") + (", at start" if atStart else ", elsewhere")
print(found)
)py", {marker});
}

TEST(WindowPrintTest, TheFirstPrintLoadsTheOfficeClientFromThePluginAndReachesTheWindowsOffice) {
  ASSERT_EQ(officeClientIn(loadedLibraries()), QStringList{}) << "loaded before anything was printed";
  ASSERT_TRUE(QFileInfo::exists(QDir(QCoreApplication::applicationDirPath()).filePath(kPrintPluginFileName)))
      << "the build links the plug-in beside this test";

  const QString pipe = OfficeOptions{}.pipeName;
  if (somethingListensOn(pipe)) GTEST_SKIP() << "an office already listens on the window's pipe " << pipe.toStdString();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString profile = folder.filePath("profile");
  GuardedOffice office(profile, pipe);
  ASSERT_TRUE(office.ready()) << "the headless office did not start";
  // Should the print miss that office, it would start the user's office: here it
  // finds no screen to show it on and no profile of the person running the tests.
  qputenv("HOME", folder.filePath("home").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", folder.filePath("home/.config").toLocal8Bit());
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");

  FakeMessages messages;
  {
    const WordRunOwner windows = createWordRun();
    FunctionWordRun& wordRun = *windows;
    const auto* backend = dynamic_cast<const PluginOfficeBackend*>(wordRun.backend().get());
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->office(), nullptr);
    EXPECT_EQ(officeClientIn(loadedLibraries()), QStringList{}) << "loaded by making the word run";

    ApplicationRecord record = ApplicationRecord::empty(QDate(2005, 1, 1));
    record.setText(FieldId::SerialNumber, QStringLiteral("WT-WINDOW-0501"));
    record.setText(FieldId::EntName1, QStringLiteral("窗口打印的企业"));
    printApplication(wordRun, record, builtTemplate());
    EXPECT_TRUE(messages.shown.empty()) << messages.texts().join(" | ").toStdString();
    ASSERT_NE(wordRun.WordDoc(), nullptr);

    const QString libraries = loadedLibraries();
    for (const char* name : {"ondrevel-print.so", "libuno_cppu", "libuno_sal"})
      EXPECT_TRUE(libraries.contains(QLatin1String(name))) << name;
    EXPECT_NE(backend->office(), nullptr);

    // The office shows the filled document with the insertion point at its start,
    // as the window leaves it (a headless backend would have left it hidden).
    EXPECT_EQ(documentView(pipe, QStringLiteral("WT-WINDOW-0501")).toStdString(), "shown, at start");
    // The office's profile is not the program's: the program's script was not put there.
    EXPECT_FALSE(QFileInfo::exists(profile + "/user/Scripts/python/ondrevel_bookmarks.py"));

    // The plug-in's failures reach this executable as the automation layer's own
    // exceptions: caught by their type, and told with their text.
    try {
      wordRun.backend()->createObject(QStringLiteral("Excel.Application"));
      ADD_FAILURE() << "made";
    } catch (const AutomationError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("无效的类别字符串：Excel.Application"));
    }
    wordRun.ClearValues();
    wordRun.AddValue(QStringLiteral("SerialNumber"), QStringLiteral("WT-WINDOW-0502"));
    wordRun.AddValue(QStringLiteral("NoSuchBookmark"), QStringLiteral("不会写入"));
    ASSERT_EQ(wordRun.OpenTemplate(builtTemplate()), 0);
    wordRun.FillBookmarks();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("模板中没有书签“NoSuchBookmark”。")});
    const ObjectRef bookmarks =
        objectOf(getProperty(wordRun.WordDoc(), QStringLiteral("Bookmarks")), QStringLiteral("Bookmarks"));
    try {
      callMethod(bookmarks, QStringLiteral("Item"), {QStringLiteral("NoSuchBookmark")});
      ADD_FAILURE() << "found";
    } catch (const OndrevelError& error) {
      EXPECT_NE(dynamic_cast<const AutomationError*>(&error), nullptr);
      EXPECT_EQ(error.message(), QStringLiteral("模板中没有书签“NoSuchBookmark”。"));
    }
    callMethod(wordRun.WordDoc(), QStringLiteral("Close"), {false});
  }

  // The word run is gone; the office and the document it showed stay for the user.
  EXPECT_TRUE(office.running());
  EXPECT_EQ(documentView(pipe, QStringLiteral("WT-WINDOW-0501")).toStdString(), "shown, at start");
}

}  // namespace
