#pragma once
#include <memory>

namespace ondrevel {
class FunctionWordRun;
}

// The main window holds its FunctionWordRun through this owner, so the window
// itself needs no more than the class's name.
using WordRunOwner = std::unique_ptr<ondrevel::FunctionWordRun, void (*)(ondrevel::FunctionWordRun*)>;

// Makes the window's FunctionWordRun (it attaches to the word processor only
// when a print starts).
WordRunOwner createWordRun();
