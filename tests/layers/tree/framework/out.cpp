#include "state.h"
#include "../platform/tables/tables.h"
#include "../tests/helper.h"
