#pragma once
#include <memory>

#include "print/Automation.h"
#include "print/OfficeOptions.h"

namespace ondrevel {

// The window's word processor without the office client in the program: at the
// first attach or start the print plug-in (print/PrintPlugin.h) is loaded and
// makes the OfficeBackend for the options given here, and every call goes to that
// one from then on. Until a print the program has loaded none of the office's
// libraries. A plug-in that cannot be loaded fails the call as an office that
// cannot be reached fails it (AutomationError with the loader's reason), and the
// next call tries again.
class PluginOfficeBackend final : public AutomationBackend {
 public:
  explicit PluginOfficeBackend(OfficeOptions options = {});
  ~PluginOfficeBackend() override;

  ObjectRef getActiveObject(const QString& progId) override;
  ObjectRef createObject(const QString& progId) override;

  const OfficeOptions& options() const { return m_options; }
  // The plug-in's backend once a call has made it, else nothing.
  AutomationBackend* office() const { return m_office.get(); }

 private:
  AutomationBackend& reachOffice();

  OfficeOptions m_options;
  std::unique_ptr<AutomationBackend> m_office;
};

}  // namespace ondrevel
