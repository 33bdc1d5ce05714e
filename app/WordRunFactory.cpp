#include "app/WordRunFactory.h"

#include "platform/Dialogs.h"
#include "print/FunctionWordRun.h"

namespace {
void deleteWordRun(ondrevel::FunctionWordRun* wordRun) { delete wordRun; }
}  // namespace

// Talks to the user's word processor; nothing of the office is loaded (the print
// plug-in) or started before the first print.
WordRunOwner createWordRun() { return WordRunOwner(new ondrevel::FunctionWordRun(&tellPrintFailure), &deleteWordRun); }

void tellPrintFailure(const QString& message) {
  ondrevel::showMessage(nullptr, message, QStringLiteral("错误"), ondrevel::MessageIcon::Error);
}
