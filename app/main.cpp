/*
 * Creates the application object, names it and returns runStartup's result as exit status.
 */
#include "app/Startup.h"
#include "platform/ErrorBox.h"

int main(int argc, char** argv) {
  ondrevel::GuardedApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ondrevel"));
  return ondrevel::runStartup(app);
}
