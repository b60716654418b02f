#include "own.h"
#include "../../framework/state.h"
