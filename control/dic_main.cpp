// dic: searches Japanese CD-ROM dictionaries from a terminal.
#include "control/startup.h"

int main(int argc, char** argv) { dic::dic_main(argc, argv); }
