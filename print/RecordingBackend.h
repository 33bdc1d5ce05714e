#pragma once
#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "print/Automation.h"

namespace ondrevel {

// One call made through the recording backend.
struct RecordedCall {
  QString object;  // name of the object called; empty for the system (attach, start)
  QString member;
  CallKind kind;
  VariantList args;
  QString result;  // name of the object the call gave, if it gave one
  QString failure; // message of the failure the call was told to give
  bool failed = false;

  // "Documents#2.Add call("/p/dot/Ondrevel.dot")", "Range#7.Text put("x")",
  // "Word.Application getactive()"; a failed call ends in " failed".
  QString text() const;
};

// An automation server that serves every member of every object, records each
// call in order, and fails the calls it has been told to fail. Gets and methods
// give a fresh object named after what Word would give ("Application#1",
// "Document#3", "Bookmark#5" ...; numbers count every object made); puts, and
// the methods that give nothing in Word (Select, Close, ExportAsFixedFormat), give
// nothing.
class RecordingBackend final : public AutomationBackend {
 public:
  using Match = std::function<bool(const RecordedCall&)>;

  RecordingBackend();
  ~RecordingBackend() override;

  ObjectRef getActiveObject(const QString& progId) override;
  ObjectRef createObject(const QString& progId) override;

  // Every call that `match` accepts fails with `message` (it is still recorded).
  void failWhen(Match match, const QString& message);
  // Every call of `member` of that kind fails.
  void failCall(const QString& member, CallKind kind, const QString& message);
  // Every call of `member` whose first argument is `firstArgument` fails.
  void failCallWith(const QString& member, const Variant& firstArgument, const QString& message);

  const std::vector<RecordedCall>& calls() const;
  QStringList callTexts() const;
  void clearCalls();

  // The recorded name of an object made by a recording backend, else empty text.
  static QString nameOf(const ObjectRef& object);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace ondrevel
