// The whole dynamic-value run time.
#pragma once

#include "platform/runtime/compiler.h"
#include "platform/runtime/console.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/procs.h"
#include "platform/runtime/program.h"
#include "platform/runtime/texts.h"
#include "platform/runtime/value.h"
#include "platform/runtime/vars.h"
