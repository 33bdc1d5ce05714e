#pragma once
// A program folder for a probe process: config.ini and the skin copied from the
// build, which is also the working directory holding a new local database, a
// private runtime, configuration and data folder, and the offscreen platform.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "bench/support/BenchSupport.h"
#include "db/Schema.h"

struct BenchInstallation {
  QTemporaryDir dir;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  BenchInstallation() {
    const QString built = QStringLiteral(ONDREVEL_PROGRAM_DIR);
    QDir().mkpath(dir.filePath(QStringLiteral("skin")));
    for (const char* name : {"config.ini", "install.ini", "skin/skin.ini", "skin/skin.qss"})
      QFile::copy(built + u'/' + QLatin1String(name), dir.filePath(QLatin1String(name)));
    ondrevel::createLocalDatabase(dir.filePath(QStringLiteral("dbs/EntDBS.db")));
    QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    // The user's own data (a crash-recovery file left by another run) would put
    // a question on the screen before the window the probe waits for.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
  }
};
