/*
 * Plays the part of an automation server without running anything: each call is written down, and
 * named placeholder objects are handed back so that the calling code can carry on. The backend and
 * the objects it makes share one State, so calls on all of them land in a single list in the order
 * made. Failures registered beforehand are tried against each call, and a match is recorded and
 * then thrown as an AutomationError. Objects keep the State alive, so they stay usable after the
 * backend is gone.
 */
#include "print/RecordingBackend.h"

namespace ondrevel {

struct RecordingBackend::State {
  struct Failure {
    Match match;
    QString message;
  };
  std::vector<RecordedCall> calls;
  std::vector<Failure> failures;
  int objectCount = 0;
  // Weak, since a strong reference to itself would keep the State from ever being freed. The
  // backend's constructor sets it, before any call can be made.
  std::weak_ptr<State> self;

  // What Word gives for a member; anything else is named after the member.
  QString typeOf(const QString& member) const {
    static const QHash<QString, QString> types = {
        {QStringLiteral("Word.Application"), QStringLiteral("Application")},
        {QStringLiteral("Documents"), QStringLiteral("Documents")},
        {QStringLiteral("Add"), QStringLiteral("Document")},
        {QStringLiteral("Bookmarks"), QStringLiteral("Bookmarks")},
        {QStringLiteral("Item"), QStringLiteral("Bookmark")},
        {QStringLiteral("Range"), QStringLiteral("Range")},
        {QStringLiteral("Selection"), QStringLiteral("Selection")},
    };
    return types.value(member, member);
  }
  // Methods that give nothing back in Word.
  static bool givesNothing(const QString& member) {
    static const QStringList members = {QStringLiteral("Select"), QStringLiteral("Close"),
                                        QStringLiteral("ExportAsFixedFormat")};
    return members.contains(member);
  }

  ObjectRef call(const QString& object, const QString& member, CallKind kind, const VariantList& args);
};

namespace {

class RecordedObject final : public AutomationObject {
 public:
  RecordedObject(std::shared_ptr<RecordingBackend::State> state, QString name)
      : m_state(std::move(state)), m_name(std::move(name)) {}
  Variant invoke(const QString& member, CallKind kind, const VariantList& args) override {
    ObjectRef result = m_state->call(m_name, member, kind, args);
    // A null reference is handed on as an empty Variant, so the caller sees "no value" rather than
    // an object that is null.
    if (result) return result;
    return std::monostate{};
  }
  const QString& name() const { return m_name; }

 private:
  std::shared_ptr<RecordingBackend::State> m_state;
  QString m_name;
};

}  // namespace

ObjectRef RecordingBackend::State::call(const QString& object, const QString& member, CallKind kind,
                                        const VariantList& args) {
  RecordedCall call{object, member, kind, args, {}, {}, false};
  // The first match in order of registration decides the message. Entries are not used up, so a
  // failure hits every later matching call too.
  for (const Failure& failure : failures) {
    if (failure.match(call)) {
      call.failed = true;
      call.failure = failure.message;
      // Recorded before the throw, so the failed call also appears in the list.
      calls.push_back(call);
      throw AutomationError(failure.message);
    }
  }
  ObjectRef result;
  if (kind != CallKind::PropertyPut && !givesNothing(member)) {
    // One counter serves all types: creating "Word.Application" first gives "Application#1", and
    // asking that for Documents gives "Documents#2". Calls that fail or give nothing take no
    // number.
    call.result = QStringLiteral("%1#%2").arg(typeOf(member)).arg(++objectCount);
    // The object needs the state that owns the record; `this` is always held by a
    // shared_ptr, reached through the backend or an object already made.
    result = std::make_shared<RecordedObject>(self.lock(), call.result);
  }
  calls.push_back(call);
  return result;
}

QString RecordedCall::text() const {
  QStringList shown;
  for (const Variant& arg : args) shown << describeVariant(arg);
  // A call on the backend itself has no object name, so its line starts with the member.
  QString line = object.isEmpty() ? member : object + QLatin1Char('.') + member;
  line += QLatin1Char(' ') + callKindName(kind) + QLatin1Char('(') + shown.join(QLatin1String(", ")) +
          QLatin1Char(')');
  if (failed) line += QLatin1String(" failed");
  return line;
}

RecordingBackend::RecordingBackend() : m_state(std::make_shared<State>()) {
  m_state->self = m_state;
}

RecordingBackend::~RecordingBackend() = default;

ObjectRef RecordingBackend::getActiveObject(const QString& progId) {
  return m_state->call({}, progId, CallKind::GetActiveObject, {});
}

ObjectRef RecordingBackend::createObject(const QString& progId) {
  return m_state->call({}, progId, CallKind::CreateObject, {});
}

void RecordingBackend::failWhen(Match match, const QString& message) {
  m_state->failures.push_back({std::move(match), message});
}

void RecordingBackend::failCall(const QString& member, CallKind kind, const QString& message) {
  failWhen([member, kind](const RecordedCall& call) { return call.member == member && call.kind == kind; },
           message);
}

void RecordingBackend::failCallWith(const QString& member, const Variant& firstArgument,
                                    const QString& message) {
  failWhen(
      [member, firstArgument](const RecordedCall& call) {
        // Only the first argument is compared, whatever the kind of call; a call without arguments
        // does not match.
        return call.member == member && !call.args.isEmpty() && call.args.first() == firstArgument;
      },
      message);
}

// This is the live list, not a copy: later calls add to it and clearCalls() empties it.
const std::vector<RecordedCall>& RecordingBackend::calls() const { return m_state->calls; }

QStringList RecordingBackend::callTexts() const {
  QStringList texts;
  for (const RecordedCall& call : m_state->calls) texts << call.text();
  return texts;
}

// Registered failures and the object counter stay, so new objects are numbered on from the last
// one.
void RecordingBackend::clearCalls() { m_state->calls.clear(); }

QString RecordingBackend::nameOf(const ObjectRef& object) {
  // A null reference or an object of another class fails the cast and gives an empty name.
  if (auto* recorded = dynamic_cast<const RecordedObject*>(object.get())) return recorded->name();
  return {};
}

}  // namespace ondrevel
