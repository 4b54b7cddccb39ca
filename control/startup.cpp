// The program entry of dic and its start-up sequence.
#include "control/startup.h"

#include "control/command_line.h"
#include "platform/process.h"

namespace dic {

void dic_main(int argc, char** argv) {
  read_command_line(argc, argv);
  platform::dos_exit(0);
}

}  // namespace dic
