#include "kit.h"
#include "gtk/backend.h"
