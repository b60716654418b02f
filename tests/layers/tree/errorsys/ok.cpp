#include "../platform/gui/kit.h"
#include "platform/tables/tables.h"
#include <platform/files/files.h>
