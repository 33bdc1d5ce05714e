#pragma once
// The applications the import and export benchmarks write as exchange files.
#include "record/ApplicationRecord.h"

namespace ondrevel::bench {

// A realistic application: every line text filled with a few words, memos of a
// few lines, the acceptance number counting up with `n`.
ApplicationRecord realisticApplication(int n);

}  // namespace ondrevel::bench
