// The office as Word's automation server: attaching to an office that listens on
// the pipe, or starting one and waiting until it listens.
#include "print/OfficeBackend.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <thread>

#include "print/OfficeObjects.h"
#include "print/OfficeProcess.h"
#include "print/OfficeSession.h"
#include "print/OfficeWrites.h"

#ifndef ONDREVEL_OFFICE_PROGRAM_DIR
#define ONDREVEL_OFFICE_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace ondrevel {

namespace {

using Clock = std::chrono::steady_clock;

const QString kWordProgId = QStringLiteral("Word.Application");

// Pipe names go into the office's connection strings: nothing that could
// change their meaning (",", ";", "=") may pass.
void checkPipeName(const QString& name) {
  static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.-]{1,100}$"));
  if (!allowed.match(name).hasMatch()) {
    throw AutomationError(QStringLiteral("LibreOffice 管道名称不合法：%1").arg(name));
  }
}

void checkProgId(const QString& progId) {
  if (progId != kWordProgId) throw AutomationError(QStringLiteral("无效的类别字符串：%1").arg(progId));
}

// Whether the office that `program` starts can show a window. An office built
// without one (Debian's libreoffice-writer-nogui) runs a shown document on no
// screen at all, so the user would find nothing to print. Judged only in a folder
// that is plainly an office's own; any other (a wrapper script) may well show one.
bool officeHasNoWindows(const QString& program) {
  const QString resolved = QFileInfo(program).canonicalFilePath();
  if (resolved.isEmpty()) return false;
  const QDir folder = QFileInfo(resolved).dir();
  const bool officeFolder = folder.exists(QStringLiteral("libmergedlo.so")) || folder.exists(QStringLiteral("libvcllo.so"));
  return officeFolder && folder.entryList({QStringLiteral("libvclplug_*")}, QDir::Files).isEmpty();
}

}  // namespace

struct OfficeBackend::Impl {
  OfficeOptions options;
  office::LaunchedOffices launched;
  bool scriptInstalled = false;  // the profile holds the script: not looked at again each print

  ObjectRef attach(int timeoutMs) {
    checkPipeName(options.pipeName);
    const office::SessionRef session = office::sharedSession(options.pipeName, options.callTimeoutMs, timeoutMs);
    // Only an office on a private profile, which this program owns, gets the
    // program's own script; a user's profile is never written to.
    if (!scriptInstalled && !options.profileFolder.isEmpty())
      scriptInstalled = office::installBookmarkScript(options.profileFolder);
    return office::makeOfficeApplication(session, options.headless, scriptInstalled);
  }

  QString program() const {
    return options.officeProgram.isEmpty() ? QStringLiteral(ONDREVEL_OFFICE_PROGRAM_DIR "/soffice")
                                           : options.officeProgram;
  }

  QStringList arguments() const {
    QStringList arguments;
    if (!options.profileFolder.isEmpty()) {
      QDir().mkpath(options.profileFolder);
      arguments << QStringLiteral("-env:UserInstallation=") + office::fileUrl(options.profileFolder);
    }
    if (options.headless) arguments << QStringLiteral("--headless");
    arguments << QStringLiteral("--nologo") << QStringLiteral("--norestore") << QStringLiteral("--nodefault")
              << QStringLiteral("--nolockcheck")
              << QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(options.pipeName);
    return arguments;
  }

  ObjectRef start() {
    checkPipeName(options.pipeName);
    if (!options.headless && officeHasNoWindows(program()))
      throw AutomationError(QStringLiteral("安装的 LibreOffice 没有窗口（libreoffice-writer-nogui），无法显示填好的文档；"
                                           "请安装 libreoffice-writer。"));
    launched.reapAll();
    // A private office is started only when the one before cannot be reached:
    // if it still runs, it hangs, and a new one on its profile would only hand
    // the request over to it.
    if (options.endWithCaller) launched.stopAll();
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.startTimeoutMs);
    QStringList environment;
    // An office shown to the user speaks the program's language.
    if (!options.headless) environment << office::chineseMenusEnvironment(QProcessEnvironment::systemEnvironment());
    if (!options.temporaryFolder.isEmpty()) {
      QDir().mkpath(options.temporaryFolder);
      environment << QStringLiteral("TMPDIR=") + options.temporaryFolder;
    }
    const pid_t pid = launched.launch(program(), arguments(), environment, options.endWithCaller);
    bool running = true;
    QString lastFailure;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      try {
        return attach(static_cast<int>(std::min<qint64>(left, options.callTimeoutMs)));
      } catch (const AutomationError& error) {
        lastFailure = error.message();
      }
      // A launcher that hands over to an office already running ends with 0;
      // any other end means no office will ever listen.
      if (running) {
        if (const std::optional<int> status = launched.reap(pid)) {
          running = false;
          if (*status != 0) {
            throw AutomationError(QStringLiteral("LibreOffice 启动后退出（状态 %1）。").arg(*status));
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // An office that never listened is not left behind to start later.
    if (running && options.endWithCaller) launched.stopAll();
    throw AutomationError(QStringLiteral("LibreOffice 在 %1 秒内没有启动：%2")
                              .arg((options.startTimeoutMs + 999) / 1000)
                              .arg(lastFailure));
  }
};

OfficeBackend::OfficeBackend(OfficeOptions options) : d(std::make_unique<Impl>()) {
  d->options = std::move(options);
}

// The office we may have started keeps running (the user works on in it), unless
// it was started to end with us.
OfficeBackend::~OfficeBackend() {
  if (d->options.endWithCaller) d->launched.stopAll();
}

ObjectRef OfficeBackend::getActiveObject(const QString& progId) {
  checkProgId(progId);
  return d->attach(d->options.callTimeoutMs);
}

ObjectRef OfficeBackend::createObject(const QString& progId) {
  checkProgId(progId);
  return d->start();
}

const OfficeOptions& OfficeBackend::options() const { return d->options; }

qint64 OfficeBackend::launchedProcessId() const { return d->launched.latest(); }

void OfficeBackend::stopLaunchedOffice() { d->launched.stopAll(); }

std::uint64_t OfficeBackend::roundTrips() { return office::Session::callsWaitedFor(); }

std::uint64_t OfficeBackend::writesCarriedByScript() { return office::writesCarriedByScript(); }

bool OfficeBackend::officeAnswers() const {
  const office::SessionRef session = office::existingSession(d->options.pipeName);
  try {
    return session && session->alive();
  } catch (const AutomationError&) {
    return false;
  }
}

}  // namespace ondrevel
