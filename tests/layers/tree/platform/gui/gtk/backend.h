#pragma once
#include "../kit.h"
#include <platform/files/files.h>
