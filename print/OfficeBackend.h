#pragma once
#include <QString>
#include <cstdint>
#include <memory>

#include "print/Automation.h"
#include "print/OfficeOptions.h"

namespace ondrevel {

// The real automation server for Word's calls: LibreOffice Writer reached over
// UNO. Attaching connects to an office listening on the pipe; starting launches
// one that listens there (or hands the request to the user's running office) and
// waits for it within the start-up bound. Every UNO call runs on a worker thread
// and is waited for at most callTimeoutMs; a call that does not return in time
// fails with a message and drops the connection, and the next print attaches
// afresh. Calls reach the office only when their meaning needs it there and then
// (see print/OfficeObjects.h): a print of fifty bookmarks takes a handful of
// round trips, not five per bookmark. An office started on a private profile
// (profileFolder) gets the program's own script in that profile, and the writes
// are carried by one call to it, inside the office; any other office, or one
// without Python, gets them call by call.
//
// Objects and members served (Word's names):
//   Application: Documents (get), Selection (get), Visible (put boolean)
//   Documents:   Add(template path) - a new untitled document from the template
//   Document:    Bookmarks (get), ExportAsFixedFormat(path, 17) - store as PDF,
//                Close([save changes: false]) - close without saving
//   Bookmarks:   Item(name), Exists(name), Count (get)
//   Bookmark:    Select(), Range (get), Name (get)
//   Range:       Text (get, put; CR LF or CR is a paragraph break)
//   Selection:   GoTo(3, 1) - to the start of the document
class OfficeBackend final : public AutomationBackend {
 public:
  explicit OfficeBackend(OfficeOptions options = {});
  ~OfficeBackend() override;

  ObjectRef getActiveObject(const QString& progId) override;
  ObjectRef createObject(const QString& progId) override;

  const OfficeOptions& options() const;

  // Process id of the office this backend launched and that still runs, else 0.
  qint64 launchedProcessId() const;
  // Ends the office this backend launched (its whole process group), waiting a
  // few seconds for it; an office it only attached to is left alone.
  void stopLaunchedOffice();
  // Whether the office this backend last reached still answers on its connection.
  bool officeAnswers() const;
  // Round trips to offices (calls waited for) made so far by this process.
  static std::uint64_t roundTrips();
  // Bookmark writes that an office on a private profile carried inside itself,
  // through the program's script there, so far in this process.
  static std::uint64_t writesCarriedByScript();

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};

}  // namespace ondrevel
