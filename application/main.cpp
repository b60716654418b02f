// The program "ombrelle".
#include "application/module.h"
#include "platform/runtime/program.h"

int main(int argc, char** argv) {
  app::registerProgramModules();
  return rt::runProgram(argc, argv);
}
