#include "app/WordRunFactory.h"

namespace {
void noWordRun(ondrevel::FunctionWordRun*) {}
}  // namespace

// Printing is not linked into the window yet: no FunctionWordRun to make.
WordRunOwner createWordRun() { return WordRunOwner(nullptr, &noWordRun); }
