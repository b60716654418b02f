// The framework's table of procedures, in the order the module registers them.
#include "framework/module.h"

#include "framework/groups.h"
#include "framework/procedures.h"
#include "platform/runtime/procs.h"

namespace fw {

// Builds the whole table in one local Module and hands it to the run time in a single call, so the
// literal entries and every group's entries arrive together.
void registerModule() {
  rt::Module m;
  m.name = "QXLIB";
  // Only QX_ON carries flags here. Every other literal entry gives just a name and a function, so
  // it takes the ProcDef defaults.
  m.procs = {
      {"QX_ON", QX_ON, rt::kPublic | rt::kFirst},
      {"QX_NEWSERVER", QX_NEWSERVER},
      {"QX_AC", QX_AC},
      {"QX_SC", QX_SC},
      {"QX_SSC", QX_SSC},
      {"QX_EC", QX_EC},
      {"QX_VC", QX_VC},
      {"QX_RC", QX_RC},
      {"QX_CC", QX_CC},
      {"QX_BC", QX_BC},
      {"QX_RESC", QX_RESC},
      {"QX_VETOSC", QX_VETOSC},
      {"QX_CHC", QX_CHC},
      {"QX_CONC", QX_CONC},
      {"QX_NEWR", QX_NEWR},
      {"QX_GRFUNC", QX_GRFUNC},
      {"QX_CALLR", QX_CALLR},
      {"QX_ADDRES", QX_ADDRES},
      {"QX_DOEVENTS", QX_DOEVENTS},
      {"QX_SLEEPT", QX_SLEEPT},
      {"QX_NEWCIRCUIT", QX_NEWCIRCUIT},
      {"QX_NEWBRANCH", QX_NEWBRANCH},
      {"QX_NRESIS", QX_NRESIS},
      {"QX_MRESIS", QX_MRESIS},
      {"QX_MSWITCH", QX_MSWITCH},
      {"QX_BPATO", QX_BPATO},
      {"QX_BSWITCH", QX_BSWITCH},
      {"QX_ESARES", QX_ESARES},
      {"QX_ESAGOAL", QX_ESAGOAL},
      {"QX_ESASTEP", QX_ESASTEP},
      {"QX_SVSL", QX_SVSL},
      {"QX_GVSL", QX_GVSL},
      {"QX_SVSP", QX_SVSP},
      {"QX_GVSP", QX_GVSP},
      {"QX_OVFILE", QX_OVFILE},
      {"QX_CVFILE", QX_CVFILE},
  };
  // Each group appends its entries to the end of the same vector, as addObjectProcedures does with
  // insert at end. Group entries therefore follow the literal ones in the order of these calls,
  // and reordering the calls reorders the table.
  addFiringProcedures(m.procs);
  addVetoProcedures(m.procs);
  addMatterProcedures(m.procs);
  addVesselProcedures(m.procs);
  addReactionProcedures(m.procs);
  addSelectionProcedures(m.procs);
  addElementProcedures(m.procs);
  addCopyingProcedures(m.procs);
  addVirtualFileProcedures(m.procs);
  addConnectionProcedures(m.procs);
  addMessageProcedures(m.procs);
  addObjectProcedures(m.procs);
  addEventProcedures(m.procs);
  addIpClientProcedures(m.procs);
  // m is moved from here, so nothing may read it after this call.
  rt::registerModule(std::move(m));
}

}  // namespace fw
