/*
 * Carries late-bound property reads, property writes and method calls to an object's single
 * invoke, and puts values and call kinds into text. The three call helpers share one null check,
 * so an absent object gives an AutomationError that names the member. Results come back as
 * variants, and objectOf turns one into a reference for the next call in a chain.
 */
#include "print/Automation.h"

#include "print/RecordingBackend.h"

namespace ondrevel {

namespace {

AutomationObject& target(const ObjectRef& object, const QString& member) {
  if (!object) throw AutomationError(QStringLiteral("对象不存在，无法调用“%1”。").arg(member));
  return *object;
}

}  // namespace

Variant getProperty(const ObjectRef& object, const QString& member) {
  return target(object, member).invoke(member, CallKind::PropertyGet, {});
}

void putProperty(const ObjectRef& object, const QString& member, const Variant& value) {
  target(object, member).invoke(member, CallKind::PropertyPut, {value});
}

Variant callMethod(const ObjectRef& object, const QString& member, const VariantList& args) {
  return target(object, member).invoke(member, CallKind::Method, args);
}

ObjectRef objectOf(const Variant& value, const QString& member) {
  // The variant may hold an ObjectRef that is itself null, so type and pointer are both tested;
  // callers can use the result without a check of their own.
  if (const ObjectRef* object = std::get_if<ObjectRef>(&value); object && *object) return *object;
  throw AutomationError(QStringLiteral("“%1”没有返回对象。").arg(member));
}

QString describeVariant(const Variant& value) {
  struct Describe {
    QString operator()(std::monostate) const { return QStringLiteral("empty"); }
    QString operator()(const QString& text) const {
      QString shown = text;
      // Backslashes are doubled first, or those added for CR and LF would be doubled as well: a,
      // CR, b must give a\rb, not a\\rb.
      shown.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
          .replace(QLatin1Char('\r'), QLatin1String("\\r"))
          .replace(QLatin1Char('\n'), QLatin1String("\\n"));
      return QLatin1Char('"') + shown + QLatin1Char('"');
    }
    QString operator()(std::int32_t number) const { return QStringLiteral("i4 %1").arg(number); }
    QString operator()(bool flag) const { return flag ? QStringLiteral("true") : QStringLiteral("false"); }
    QString operator()(const ObjectRef& object) const {
      if (!object) return QStringLiteral("nothing");
      const QString name = RecordingBackend::nameOf(object);
      return name.isEmpty() ? QStringLiteral("object") : name;
    }
  };
  return std::visit(Describe{}, value);
}

QString callKindName(CallKind kind) {
  switch (kind) {
    case CallKind::GetActiveObject: return QStringLiteral("getactive");
    case CallKind::CreateObject: return QStringLiteral("create");
    case CallKind::PropertyGet: return QStringLiteral("get");
    case CallKind::PropertyPut: return QStringLiteral("put");
    case CallKind::Method: return QStringLiteral("call");
  }
  return {};
}

}  // namespace ondrevel
