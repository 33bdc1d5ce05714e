#pragma once
// The print plug-in ondrevel-print.so, beside the executables in the program
// folder: the office client (UNO) and the code that talks to the office. The
// window loads it at its first print, the companion for `print` alone; neither
// executable links the office's libraries, so neither pays for loading them at
// start-up. This side of the plug-in needs QtCore alone.
#include <QString>
#include <QtGlobal>

namespace ondrevel {

class AutomationBackend;
class PdfPrinter;
struct OfficeOptions;
struct PdfPrinterSettings;

inline constexpr char kPrintPluginFileName[] = "ondrevel-print.so";

// The plug-in's entry points (extern "C"). Each makes a new object that the
// caller deletes, or gives nothing with `failure` set when it cannot.
//
// A printer of applications to PDF files in a private office (the companion).
using MakePdfPrinter = PdfPrinter* (*)(const PdfPrinterSettings& settings, QString* failure);
inline constexpr char kMakePdfPrinterSymbol[] = "ondrevel_make_pdf_printer";
// The office as Word's automation server (an OfficeBackend) for `options` (the window).
using MakeOfficeBackend = AutomationBackend* (*)(const OfficeOptions& options, QString* failure);
inline constexpr char kMakeOfficeBackendSymbol[] = "ondrevel_make_office_backend";

// Loads the plug-in from the executable's folder, wherever the program folder is
// said to be, and gives its entry point `symbol`. It is loaded once and stays
// loaded: what it makes runs its code, and the office client cannot be unloaded
// cleanly. Throws OndrevelError with the loader's reason when it cannot be had.
QFunctionPointer printPluginEntry(const char* symbol);

}  // namespace ondrevel
