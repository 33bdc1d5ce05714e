#include "print/PluginOfficeBackend.h"

#include "print/PrintPlugin.h"

namespace ondrevel {

PluginOfficeBackend::PluginOfficeBackend(OfficeOptions options) : m_options(std::move(options)) {}

// The plug-in's backend lets go of the office as it would in the program: one it
// started for the user keeps running.
PluginOfficeBackend::~PluginOfficeBackend() = default;

ObjectRef PluginOfficeBackend::getActiveObject(const QString& progId) {
  return reachOffice().getActiveObject(progId);
}

ObjectRef PluginOfficeBackend::createObject(const QString& progId) { return reachOffice().createObject(progId); }

AutomationBackend& PluginOfficeBackend::reachOffice() {
  if (m_office) return *m_office;
  MakeOfficeBackend make = nullptr;
  try {
    make = reinterpret_cast<MakeOfficeBackend>(printPluginEntry(kMakeOfficeBackendSymbol));
  } catch (const OndrevelError& error) {
    // Told to the user as the word processor not starting, with this as its cause.
    throw AutomationError(error.message());
  }
  QString failure;
  m_office.reset(make(m_options, &failure));
  if (!m_office) throw AutomationError(failure);
  return *m_office;
}

}  // namespace ondrevel
