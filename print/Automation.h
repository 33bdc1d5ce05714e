#pragma once
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <variant>

#include "platform/Errors.h"

namespace ondrevel {

// A small late-bound automation layer in the manner of OLE automation: objects
// whose members are called by name at the time of the call, with variant
// arguments. The print code speaks Word's object model through it and never
// sees which word processor (or which stand-in) answers.

class AutomationObject;
using ObjectRef = std::shared_ptr<AutomationObject>;

// The argument and result kinds of OLE automation that the print uses: nothing,
// a string (VT_BSTR), a 4-byte integer (VT_I4), a boolean (VT_BOOL) and an
// object (VT_DISPATCH).
using Variant = std::variant<std::monostate, QString, std::int32_t, bool, ObjectRef>;
using VariantList = QList<Variant>;

enum class CallKind {
  GetActiveObject,  // the running instance of a program id (GetActiveObject)
  CreateObject,     // a new instance of a program id (CreateOleObject)
  PropertyGet,
  PropertyPut,
  Method,
};

// A failed automation call. The message is the failure's own text, as the
// automation server gave it (possibly empty).
class AutomationError : public OndrevelError {
 public:
  using OndrevelError::OndrevelError;
};

// One automation object (IDispatch): members are reached by name.
class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  // Calls `member` as `kind` (PropertyGet, PropertyPut or Method) with positional
  // arguments, first argument first; a put gets its value as the only argument.
  // Throws AutomationError when the call fails.
  virtual Variant invoke(const QString& member, CallKind kind, const VariantList& args) = 0;
};

// Where objects come from: the system's registry of automation servers.
class AutomationBackend {
 public:
  virtual ~AutomationBackend() = default;
  // Attaches to a running instance of `progId`; throws AutomationError if none.
  virtual ObjectRef getActiveObject(const QString& progId) = 0;
  // Starts a new instance of `progId`; throws AutomationError when it cannot.
  virtual ObjectRef createObject(const QString& progId) = 0;
};

// Convenience calls in the manner of a late-bound variant (obj.Member, obj.Member = v,
// obj.Member(args)).
Variant getProperty(const ObjectRef& object, const QString& member);
void putProperty(const ObjectRef& object, const QString& member, const Variant& value);
Variant callMethod(const ObjectRef& object, const QString& member, const VariantList& args = {});
// The object held by a result; throws AutomationError when the result is not one.
ObjectRef objectOf(const Variant& value, const QString& member);

// A readable form of a value, for records and messages: "text" in quotes, i4 3,
// true/false, an object's name.
QString describeVariant(const Variant& value);
QString callKindName(CallKind kind);

}  // namespace ondrevel
