// Virtual data files: tables kept in the matter model. A definition names a details subshell,
// whose variable electrons define the fields ("NAME_TYPE_WIDTH"), and a data subshell, whose
// electrons are the records (each value a list of field values). The state of the one open file
// lives in system memory slots 7 to 19. Each procedure is public; calling one from C++ pushes the
// same frame as calling it by name.
#pragma once

#include "platform/runtime/value.h"

namespace fw {

// File name, details atom, shell and subshell names, data atom, shell and subshell names.
rt::Value QX_NVDF(const rt::Args& a);
// File name: opens the last definition whose name begins with it.
rt::Value QX_OVDF(const rt::Args& a);
rt::Value QX_CVDF(const rt::Args& a);
rt::Value QX_GAVDFNAME(const rt::Args& a);
rt::Value QX_SAREA(const rt::Args& a);
rt::Value QX_GAANUM(const rt::Args& a);
// Appending and deleting records.
rt::Value QX_ADDNR(const rt::Args& a);
rt::Value QX_DELTR(const rt::Args& a);
// The record cursor: first, last, next, previous; the current record number and the count.
rt::Value QX_GOTOFR(const rt::Args& a);
rt::Value QX_GOTOLR(const rt::Args& a);
rt::Value QX_GOTONR(const rt::Args& a);
rt::Value QX_GOTOPR(const rt::Args& a);
rt::Value QX_GRN(const rt::Args& a);
rt::Value QX_GRC(const rt::Args& a);
// Loads the current record into the variables named after the fields; writes them back.
rt::Value QX_LR(const rt::Args& a);
rt::Value QX_UR(const rt::Args& a);
// Condition text: searches from the first record; continues after the current one; the result.
rt::Value QX_SEARABOUT(const rt::Args& a);
rt::Value QX_SEAROTHER(const rt::Args& a);
rt::Value QX_TAR(const rt::Args& a);

}  // namespace fw
