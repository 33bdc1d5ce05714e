#pragma once
#include <QString>
#include <memory>

namespace ondrevel {
class FunctionWordRun;
}

// The main window holds its FunctionWordRun through this owner, so the window
// itself needs no more than the class's name.
using WordRunOwner = std::unique_ptr<ondrevel::FunctionWordRun, void (*)(ondrevel::FunctionWordRun*)>;

// Makes the window's FunctionWordRun: it attaches to the word processor only
// when a print starts, and tells its failures with tellPrintFailure.
WordRunOwner createWordRun();

// How the window tells what a print could not do: a message box with the title
// "错误", the error icon and an OK button, without an owner window, while the
// print waits.
void tellPrintFailure(const QString& message);
