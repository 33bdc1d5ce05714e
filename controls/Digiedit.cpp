#include "controls/Digiedit.h"
