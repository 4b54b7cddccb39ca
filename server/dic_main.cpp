// dic: searches Japanese CD-ROM dictionaries from a terminal, and serves them
// to DICT clients (--serve, --inetd).
#include "control/startup.h"
#include "server/dict_server.h"

int main(int argc, char** argv) { dic::dic_main(argc, argv, dic::serve_books); }
