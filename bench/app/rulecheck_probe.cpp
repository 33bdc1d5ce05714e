// The program's side of the rule-check benchmark: the main window over a local
// database (its combo boxes filled from the lookup lists) holding a full
// application; a value changes as when the user types, and the window checks the
// whole application and shows the outcome (markers, tooltips, the count line).
//   rulecheck_probe <installation folder>
// prints "window_ns <median> logic_ns <median>": one change with its check, and
// the check of the rules table alone on the window's values.
#include <QApplication>
#include <QDir>
#include <QSet>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "app/Fdm.h"
#include "app/FunctionRuleCheck.h"
#include "app/Main.h"
#include "bench/app/RuleCheckSample.h"
#include "controls/Comboboxex.h"
#include "controls/Digiedit.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"

using namespace ondrevel;

namespace {

// No message box may wait for a person here.
class FailOnMessage : public MessageService {
 public:
  MessageAnswer show(const MessageRequest& request) override {
    std::fprintf(stderr, "message: %s\n", qPrintable(request.text));
    std::_Exit(3);
  }
};

ApplicationRecord sample() {
  ApplicationRecord record;
  for (int i = 0; i < kFieldCount; ++i) {
    const FieldId id = static_cast<FieldId>(i);
    if (rulecheck::kSample[i].kind == rulecheck::Date)
      record.setDate(id, rulecheck::sampleDate(i));
    else
      record.setText(id, toCrLf(QString::fromUtf8(rulecheck::kSample[i].value)));
  }
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QApplication app(argc, argv);
  FailOnMessage noMessages;
  setMessageService(&noMessages);
  setClockOverride([] { return QDateTime(QDate(2004, 3, 5), QTime(10, 30)); });
  const QString folder = QString::fromLocal8Bit(argv[1]) + u'/';
  QDir::setCurrent(folder);
  setProgramFolderOverride(folder);
  Tdm data(folder);
  if (!data.isConnected()) return 3;
  dm = &data;
  {
    TfrmMain window;
    frmMain = &window;
    window.show();
    QCoreApplication::processEvents();
    window.writeRecord(sample());
    TDigiEdit* changed = window.edit(static_cast<FieldId>(rulecheck::kToggled));
    const QString values[2] = {QString::fromUtf8(rulecheck::kToggleValues[0]),
                               QString::fromUtf8(rulecheck::kToggleValues[1])};

    // The window checks on the change.
    const qint64 windowNs = rulecheck::medianTime([&](int i) { changed->setText(values[i % 2]); });
    if (window.RuleCheck()->points().size() != 3 && window.RuleCheck()->points().size() != 2) return 4;

    // The rules table alone, on the window's values and lists.
    RuleContext context;
    context.today = today();
    std::array<QSet<QString>, kFieldCount> lists;
    for (const FieldDef& def : fieldCatalogue()) {
      if (!def.lookup_list) continue;
      for (int k = 0; k < window.combo(def.id)->count(); ++k) lists[indexOf(def.id)] << window.combo(def.id)->itemText(k);
      context.lists[indexOf(def.id)] = &lists[indexOf(def.id)];
    }
    const ApplicationRecord record = window.readRecord();
    int points = 0;
    const qint64 logicNs = rulecheck::medianTime([&](int) { points += int(checkApplication(record, context).size()); });
    std::printf("window_ns %lld logic_ns %lld points %d\n", static_cast<long long>(windowNs),
                static_cast<long long>(logicNs), points);
    std::fflush(stdout);
    frmMain = nullptr;
  }
  dm = nullptr;
  return 0;
}
