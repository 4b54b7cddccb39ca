// The program entry of dic: the start-up sequence from the command line to
// the hand-over to the prompt, and the configuration file.
#include "control/startup.h"

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "book/book_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "codec/text_scan.h"
#include "control/command_line.h"
#include "control/inline_pictures.h"
#include "control/prompt.h"
#include "control/session.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/terminal.h"
#include "platform/text_file.h"
#include "platform/write_failure.h"
#include "search/index_table.h"
#include "text/gaiji_map.h"
#include "text/pager.h"

// The configuration installed with dic (cmake's data directory at build time).
#ifndef DIC_DATA_DIR
#define DIC_DATA_DIR "/usr/local/share/dic"
#endif
// The same folder from the program's own folder (bin/).
#ifndef DIC_DATA_FROM_BIN
#define DIC_DATA_FROM_BIN "../share/dic"
#endif

namespace dic {

namespace {

// Longest configuration line; the rest of a longer line is read as the next.
constexpr size_t kConfigLineMax = 511;

constexpr uint8_t kMenuType = 0x01;
constexpr uint8_t kCopyrightType = 0x02;

// Acts on one configuration line (split in place).
void config_line(Session& session, char* line, bool utf8) {
  char* fields[6];
  int n = codec::split_fields(6, fields, line);
  if (n < 2) return;
  to_lower_in_place(fields[0]);
  std::string kind = fields[0];
  if (kind == "device") {
    // A book number beyond every catalog stays beyond it.
    int book = n >= 3 ? static_cast<int>(codec::read_decimal(fields[2], INT_MIN, INT_MAX)) : -1;
    load_disc_catalog(session.registry, session.book, fields[1], book);
  } else if (kind == "file") {
    std::string title;
    const char* title_arg = nullptr;
    if (n >= 3) {
      title = utf8 ? platform::utf8_to_sjis(fields[2]) : std::string(fields[2]);
      title_arg = title.c_str();
    }
    const int16_t before = session.registry.count;
    register_book_path(session.registry, session.book, fields[1], title_arg);
    // "map MAP" after the title: the gaiji map of the books of this line.
    if (n >= 5) {
      to_lower_in_place(fields[3]);
      if (std::string(fields[3]) == "map") {
        int16_t k = 0;
        for (DictionaryEntry* e = session.registry.entries; e; e = e->next)
          if (++k > before) e->gaiji_map = fields[4];
      }
    }
  } else if (kind == "map") {
    // The gaiji mapping file of the books without one of their own, unless
    // -M gave one.
    bool loaded = false;
    for (const GaijiMapEntry* chain : session.gaiji_map.chains) loaded = loaded || chain;
    if (!loaded && !session.settings.mapfile && session.shared_map.empty()) {
      load_gaiji_map(session.gaiji_map, fields[1]);
      session.shared_map = session.loaded_map = fields[1];
    }
  }
}

// What the entries look like on a terminal: Latin words wrapped whole, and
// the heading and marks styled as --color says (auto: on a terminal, unless
// NO_COLOR is set and not empty). Files and pipes, -t, --json and the DICT
// server keep their bytes, but --color=always styles into a pipe too.
void choose_readable_output(Settings& settings, bool text_asked) {
  const bool tty = platform::terminal_stdout_is_tty();
  // A DICT server's definitions are plain text whatever the terminal.
  const bool plain = text_asked || settings.json || settings.serve || settings.inetd;
  settings.wrap_words = tty && !plain;
  const std::string_view color = settings.color ? settings.color : "auto";
  if (color == "always") {
    // Off a terminal only the direct output (text 1) goes to standard
    // output, where the escape sequences go; the teletype writes to the
    // terminal.
    settings.styled = !plain && (tty || settings.text != 0);
  } else if (color == "never") {
    settings.styled = false;
  } else {
    const char* no_color = platform::env_get("NO_COLOR");
    settings.styled = tty && !plain && (no_color == nullptr || no_color[0] == '\0');
  }
}

}  // namespace

// Reads the configuration file: "device" drive [n], "file" path [title] and
// "map" path lines, split into at most 4 fields; other lines are ignored. A file whose
// first bytes are valid UTF-8 has its titles converted to Shift-JIS; paths
// keep their bytes. A file that cannot be opened or read, or is beyond the
// size bound, is said on standard error: -1.
int read_config(Session& session, const char* path) {
  platform::TextFileReader file;
  if (!file.open(path)) {
    platform::err_path_error(path, file.error());
    return -1;
  }
  // Lines of at most 511 bytes, each with its line feed when it has one,
  // the way a 512-byte fgets reads them.
  std::string line;
  while (file.read_line(line, kConfigLineMax)) {
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    config_line(session, buffer.data(), file.utf8());
  }
  if (file.end() == platform::TextFileReader::End::kTooLarge) {
    platform::err_write("dic: config file too large\n");
    return -1;
  }
  if (file.end() == platform::TextFileReader::End::kReadError) {
    platform::err_path_error(path, file.error());
    return -1;
  }
  return 0;
}

std::string user_config_path() {
  const char* xdg = platform::env_get("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is not one, as the XDG base directories say.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/dic/dic.conf";
  return platform::expand_home("~/.config/dic/dic.conf");
}

std::string installed_config_path() {
  if (const char* path = platform::env_get("DIC_SYSTEM_CONFIG")) return path;
  // Where the program is installed: share/dic beside its bin/, whatever
  // prefix the install was given; else the prefix it was built for.
  const std::string directory = platform::program_directory();
  if (!directory.empty()) {
    const std::string beside = directory + "/" DIC_DATA_FROM_BIN "/dic.conf";
    if (platform::is_regular_file(beside.c_str())) return beside;
  }
  return DIC_DATA_DIR "/dic.conf";
}

std::string default_config_path() {
  for (const std::string& path : {user_config_path(), installed_config_path()}) {
    if (!path.empty() && path[0] != '~' && platform::is_regular_file(path.c_str())) return path;
  }
  return "";
}

// The start-up sequence: settings, CD-ROM drive, cache, registration, the
// listings and displays that options ask for, then the prompt.
void dic_main(int argc, char** argv, ServeBooks serve) {
  Session session;
  // A broken pipe ends dic at once, as the signal would have ended it.
  platform::set_broken_pipe_action([] { platform::dos_exit(1); });
  // Entry text redirected to a file or a pipe gets Linux line ends.
  platform::console_use_linux_line_ends(true);
  int keywords = read_command_line(session, argc, argv);
  const bool serving = session.settings.serve || session.settings.inetd;
  if (serving) {
    if (!serve) {
      platform::err_write("dic: this dic has no DICT server\n");
      platform::dos_exit(1);
    }
    // A server reads no key and writes nothing to a terminal.
    session.settings.unattended = true;
    platform::set_broken_pipe_action(nullptr);
  }
  // -t and --json were asked for before a run into a pipe takes text 1.
  const bool text_asked = session.settings.text != 0;
  if (keywords > 0 && !platform::terminal_stdout_is_tty()) {
    session.settings.unattended = true;
    if (session.settings.text == 0) session.settings.text = 1;
  }
  // Lines into a file or a pipe are not wrapped, so that grep finds them
  // whole; the teletype (text 0) still shows on the terminal.
  if (!session.settings.cols_given && session.settings.text != 0 &&
      !platform::terminal_stdout_is_tty())
    session.settings.cols = 0;
  if (!session.settings.unattended) platform::keyboard_init();
  session.settings.counts_on_stderr = !session.settings.json && !platform::terminal_stdout_is_tty();
  choose_readable_output(session.settings, text_asked);

  // Nothing names a source: the user's configuration file, else the one
  // installed with dic, stands for a -q.
  if (!session.settings.file && !session.settings.config && !session.settings.device) {
    session.startup.default_config = default_config_path();
    if (!session.startup.default_config.empty())
      session.settings.config = session.startup.default_config.c_str();
  }

  // Linux always has the CD-ROM service: without a drive, a configuration
  // file goes on with its file lines (its device lines then fail). Only a
  // run that has nothing but the drive to read ends here.
  if (!session.settings.file) {
    if (find_cdrom_drive(session) != 0 && !session.settings.config) {
      platform::err_write("MSCDEX get Drive Error\n");
      if (!session.settings.device) {
        // A configuration path that is there but no file (a directory, a
        // link to nothing) was passed over: the help says why.
        const std::string path = user_config_path();
        const std::string why = platform::why_not_a_file(path.c_str());
        platform::err_printf(
            "dic: no book: give -f BOOK or -q FILE, or write %s\n",
            platform::user_to_sjis(why.empty() ? path : path + " (" + why + ")").c_str());
      }
      platform::dos_exit(1);
    }
  }

  sector_cache_init(session.book);

  if (session.settings.config) {
    if (read_config(session, session.settings.config) != 0) platform::dos_exit(1);
  } else if (session.settings.file) {
    // A book directory, or an ISO 9660 image of one, registers every
    // subbook of its catalog.
    if (register_book_path(session.registry, session.book, session.settings.file, nullptr) != 0)
      platform::dos_exit(1);
  } else if (load_disc_catalog(session.registry, session.book, session.settings.device, -1) != 0) {
    platform::err_write("dic: catalog load error\n");
    say_why_source_failed(session.book, true, session.settings.device);
    platform::dos_exit(1);
  }

  if (serving) platform::dos_exit(serve(session));

  if (session.settings.catalog) {
    list_dictionaries(session.registry);
    if (keywords == 0 && !session.settings.copr && !session.settings.menu &&
        !session.settings.all_index)
      platform::dos_exit(0);
  }

  // The default configuration file answers the dictionary question with its
  // first book unless -D does: dic with no options searches at once, and
  // /dicselect chooses another.
  // Into a file or a pipe the list and the question go to standard error, as
  // with --json: standard output holds only what was searched for.
  session.registry.ask_on_stderr = session.settings.json || !platform::terminal_stdout_is_tty();
  use_inline_pictures(session);
  const char* answer = session.settings.dictionary;
  if (!answer && !session.startup.default_config.empty()) answer = "1";
  if (select_dictionary(session, 0, answer) != 0) {
    platform::err_write("dic: dic select error\n");
    platform::dos_exit(1);
  }

  if (session.settings.all_index) {
    list_all_indexes(session.search);
    list_gaiji_fonts(session.registry);
  }

  if (session.settings.copr) {
    if (const IndexEntry* copyright = slot_entry(session.search, kCopyrightType)) {
      page_display(session.display, copyright->start_block, 0);
      if (keywords == 0 && !session.settings.menu) platform::dos_exit(0);
    }
  }

  if (session.settings.menu) {
    if (const IndexEntry* menu = slot_entry(session.search, kMenuType)) {
      page_display(session.display, menu->start_block, 0);
      if (keywords == 0) platform::dos_exit(0);
    }
  }

  run_prompt(session, keywords, argv);
}

}  // namespace dic
