#pragma once
// How to reach the office that stands in for Word. Plain data on QtCore: the
// window hands it to the print plug-in without loading the office client.
#include <QString>

namespace ondrevel {

struct OfficeOptions {
  // Name of the pipe the office accepts connections on (letters, digits, "_", "-", ".").
  QString pipeName = QStringLiteral("ondrevel_office");
  // The office runs without any window (tests, the command line): started so,
  // and attached to as such (Visible has nothing to show there).
  bool headless = false;
  // Folder of a private office profile; empty: the user's own profile.
  QString profileFolder;
  // Folder for the office's own temporary files (TMPDIR); empty: the usual one.
  QString temporaryFolder;
  // The office program to start; empty: the installed soffice.
  QString officeProgram;
  // Longest wait for a started office to accept the connection.
  int startTimeoutMs = 45000;
  // Longest wait for any one call; a busy or hung office must never freeze the window.
  int callTimeoutMs = 20000;
  // An office this backend starts ends when the backend is destroyed, and when
  // this process ends however it ends (a private office of the command line or
  // a test). Otherwise it keeps running for the user with its documents.
  bool endWithCaller = false;
};

}  // namespace ondrevel
