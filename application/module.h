// The Lesson application, module Ombrelle.
#pragma once

namespace app {

// Registers the module's procedures: MAIN (the start procedure), STARTSERVER, WIN32EVENTS,
// R8555908324_1, TEAM, and the INIT procedure INIT_OMBRELLE_$.
void registerModule();

// Registers every module of the program in link order: this one, the framework, the error
// system, the GUI kit and the run time.
void registerProgramModules();

}  // namespace app
