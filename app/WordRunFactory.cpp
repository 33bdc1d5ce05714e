#include "app/WordRunFactory.h"

#include "print/FunctionWordRun.h"

namespace {
void deleteWordRun(ondrevel::FunctionWordRun* wordRun) { delete wordRun; }
}  // namespace

// Talks to the user's word processor; nothing is started before the first print.
WordRunOwner createWordRun() { return WordRunOwner(new ondrevel::FunctionWordRun(), &deleteWordRun); }
