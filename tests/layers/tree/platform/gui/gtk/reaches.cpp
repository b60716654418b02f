#include "backend.h"
#include "../../tables/tables.h"
