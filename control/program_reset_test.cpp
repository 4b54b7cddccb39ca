/*
 * Checks that nothing of one run shows in the next. The single test first gives the session's
 * parts and the process's back ends values that differ from those at the start, then calls
 * renew_session() once and compares each with its fresh value. The session is fetched through
 * session() every time, so no reference to the old one is held across the renewal.
 */
#include "control/program_reset.h"

#include <gtest/gtest.h>

#include <string>

#include "authoring/book_writer.h"
#include "authoring/files.h"
#include "book/disc_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/command_line.h"
#include "control/prompt.h"
#include "control/settings.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "testing/scripted_terminal.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"
#include "text/body_text.h"
#include "text/command_keys.h"
#include "text/console_writer.h"
#include "text/entry_display.h"
#include "text/gaiji_map.h"
#include "text/pager.h"

namespace dic {
namespace {

// A run leaves state in every module; renew_session() gives each back what
// it has when dic starts.
TEST(ProgramReset, EveryModuleStartsAfresh) {
  testing_support::TestDir dir;
  const std::string map = dir.file("map.txt");
  // The bytes spell the line "A121=x", which is why the lookups before and after the renewal ask
  // for code 0xA121.
  ASSERT_TRUE(authoring::write_file(map, std::vector<uint8_t>{'A', '1', '2', '1', '=', 'x', '\n'}));
  authoring::Book book;
  book.add_entry("e", authoring::Text().chars("本文"));
  const std::string image = dir.file("book.img");
  ASSERT_TRUE(authoring::write_file(image, book.build()));

  platform::env_set("DICCHARSET", "UTF-8");
  sector_cache_init(session().book);
  session().settings.line = 5;
  session().settings.menu = true;
  session().option_parser.index = 7;
  session().display.command_keys.pending_key = kKeyPgUp;
  // The ASSERT lines prove that the state is really there before the renewal; without them the
  // checks below could pass on a setup that had failed.
  ASSERT_EQ(register_dictionary(session().registry, kKindFile, image.c_str(), "t", 0, 0, 0), 0);
  ASSERT_EQ(open_source(session().book, false, image.c_str()), 0);
  ASSERT_EQ(load_gaiji_map(session().gaiji_map, map.c_str()), 0);
  ASSERT_NE(gaiji_lookup(session().gaiji_map, 0xA121), nullptr);
  session().display.text_decoder.references.count = 9;
  session().display.text_decoder.heading_counter = 3;
  session().display.console_writer.skip_flag = true;
  reset_line_store(session().display, true);
  session().display.entry_display.page_to_return = 4;
  session().display.entry_display.recent_count = 2;
  session().display.entry_display.hit_count = 5;
  session().prompt_state.record[1] = 3;
  // Two characters get two different codes. After the renewal the second character is asked for
  // alone and must get the first code, which it could not if the old assignments were still held.
  const uint16_t first_code = platform::assign_user_defined_code(U'\U0001F600');
  ASSERT_NE(platform::assign_user_defined_code(U'\U0001F601'), first_code);
  platform::ScriptedTerminal terminal;
  terminal.type("ab");
  // Two keys are typed and one is read. The low byte 0x61 is "a", the high byte its scan code.
  ASSERT_EQ(platform::bios_key_read(), 0x1E61);  // "b" waits in the keyboard buffer
  // Left unflushed on purpose for the check at the end: the renewal has to drop this text, not
  // write it out.
  platform::out_write("buffered");

  renew_session();

  EXPECT_EQ(session().settings.line, Settings().line);
  EXPECT_FALSE(session().settings.menu);
  EXPECT_EQ(session().option_parser.index, 1);
  EXPECT_STREQ(session().option_parser.program_name, "dic");
  EXPECT_EQ(session().display.command_keys.pending_key, 0);
  EXPECT_EQ(session().registry.entries, nullptr);
  EXPECT_EQ(session().registry.count, 0);
  EXPECT_EQ(session().book.sector_reader.current_source, -1);
  EXPECT_EQ(session().book.sector_reader.names, nullptr);
  EXPECT_EQ(session().book.disc_directory.file_count, 0);
  EXPECT_EQ(gaiji_lookup(session().gaiji_map, 0xA121), nullptr);
  EXPECT_EQ(session().display.text_decoder.references.count, 0);
  EXPECT_EQ(session().display.text_decoder.heading_counter, 0);
  EXPECT_FALSE(session().display.console_writer.skip_flag);
  EXPECT_TRUE(session().display.line_store.storing_off);
  EXPECT_EQ(session().display.entry_display.page_to_return, 0);
  EXPECT_EQ(session().display.entry_display.recent_count, 0);
  EXPECT_EQ(session().display.entry_display.hit_count, 0);
  // A fresh record is not all zeros: its first element holds kLineMax, and only the next one, set
  // to 3 above, goes back to 0.
  EXPECT_EQ(session().prompt_state.record[0], kLineMax);
  EXPECT_EQ(session().prompt_state.record[1], 0);
  // The user-defined codes are handed out from the first again.
  EXPECT_EQ(platform::assign_user_defined_code(U'\U0001F601'), first_code);
  // Nothing buffered survives, and the key typed ahead is gone.
  platform::out_flush();
  // The flush comes first, since text still waiting in the buffer would reach the terminal only
  // then and be seen here.
  EXPECT_EQ(terminal.output().out, "");
  // End of input, not the "b" that was still waiting when the session was renewed.
  EXPECT_EQ(platform::bios_key_check(), platform::kEndOfInput);
}

}  // namespace
}  // namespace dic
