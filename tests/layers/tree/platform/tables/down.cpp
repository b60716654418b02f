#include <vector>
#include "own.h"
#include "../files/files.h"
#include "../../platform/runtime/value.h"
#include "platform/runtime/value.h"
#include "missing.h"
// #include "../../framework/state.h"
#include "../tables/own.h"
