#include "controls/Comboboxex.h"
