// The program entry of dic and its start-up sequence, and the configuration
// file of device and file lines.
#ifndef DIC_CONTROL_STARTUP_H_
#define DIC_CONTROL_STARTUP_H_

namespace dic {

// Runs the start-up sequence; returns only by ending the program.
[[noreturn]] void dic_main(int argc, char** argv);

int read_config(const char* path);

}  // namespace dic

#endif  // DIC_CONTROL_STARTUP_H_
