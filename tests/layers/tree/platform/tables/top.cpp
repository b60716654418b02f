#include "framework/state.h"
