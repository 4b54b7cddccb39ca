// The program entry of dic and its start-up sequence, and the configuration
// file of device and file lines.
#ifndef DIC_CONTROL_STARTUP_H_
#define DIC_CONTROL_STARTUP_H_

#include <string>

namespace dic {

struct Session;

// Start-up's own state: the default configuration file's path, which
// session.settings.config points into when no option named a source.
struct Startup {
  std::string default_config;
};

// A front end that serves the registered books instead of the prompt
// (--serve, --inetd); it returns the program's status.
using ServeBooks = int (*)(Session& session);

// Runs the start-up sequence; returns only by ending the program. Without a
// serve front end, --serve and --inetd are refused.
[[noreturn]] void dic_main(int argc, char** argv, ServeBooks serve = nullptr);

int read_config(Session& session, const char* path);

// The user's configuration file: $XDG_CONFIG_HOME/dic/dic.conf when that
// variable is an absolute path, else ~/.config/dic/dic.conf.
std::string user_config_path();
// The configuration installed with dic: dic.conf in ../share/dic beside the
// program's folder when it is there (any install prefix), else in
// share/dic under the prefix dic was built for; DIC_SYSTEM_CONFIG, when set,
// names another ("" none),
// so that a build that is not installed can be run and tested apart from
// one that is.
std::string installed_config_path();
// The first of the two that is a regular file, or "".
std::string default_config_path();

}  // namespace dic

#endif  // DIC_CONTROL_STARTUP_H_
