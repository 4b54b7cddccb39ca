// Entry display benchmark: a result of 300 hits of 8 lines each (2400
// lines, 100 pages of 24), shown once in text mode, then shown again with
// the skip flag up to its last page, as PgUp at its end does, and the
// full-text view of hit 1; all into the scripted terminal, which models the
// screen. Paging back keeps no pages: it decodes the list again.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "book/sector_cache.h"
#include "control/program_reset.h"
#include "control/settings.h"
#include "search/index_search.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "text/command_keys.h"
#include "text/console_writer.h"
#include "text/entry_display.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  dic::reset_program();
  dic::sector_cache_init();
  authoring::Book book;
  for (int i = 0; i < dic::kMaxHits; ++i) {
    authoring::Text text;
    text.begin_heading().chars("見出し" + std::to_string(i)).end_heading().line_break();
    for (int l = 0; l < 7; ++l) {
      text.chars("本文の行です、これは説明の文章の一部分です。").narrow_ascii(std::to_string(l));
      text.line_break();
    }
    book.add_entry("e" + std::to_string(i), text);
  }
  platform::add_memory_image("mem:bench", book.build());
  if (dic::open_source(false, "mem:bench") != 0) return 1;
  for (int i = 0; i < dic::kMaxHits; ++i) {
    const authoring::Position at = book.position_of("e" + std::to_string(i));
    dic::index_search.hit_list[i].block = at.block;
    dic::index_search.hit_list[i].offset = at.offset;
  }

  platform::ScriptedTerminal terminal(25, 80);
  dic::settings.line = 24;
  const int rounds = 20;

  // Shown once, running through (text mode 1: no waits).
  dic::settings.text = 1;
  Clock::time_point start = Clock::now();
  for (int r = 0; r < rounds; ++r) dic::report_hits(dic::kMaxHits);
  const double first = ms_since(start) / rounds;
  const int pages = dic::entry_display.page_counter + 1;

  // PgUp at the end of the last page: the list again, decoded from its start
  // and written from the page before the last on (text mode 2 waits at the
  // page ends it writes; each wait gets a Space).
  dic::settings.text = 2;
  terminal.set_wait_hook([&] { terminal.type(" "); });
  start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    dic::entry_display.page_to_return = static_cast<int16_t>(pages - 1);
    dic::entry_display.page_counter = static_cast<int16_t>(pages - 1);
    dic::command_keys.pending_key = dic::kKeyPgUp;
    if (dic::entry_display.page_to_return == dic::entry_display.page_counter)
      --dic::entry_display.page_to_return;
    dic::console_writer.skip_flag = true;
    dic::show_hit_list_again();
  }
  const double back = ms_since(start) / rounds;

  std::printf("result of %d hits, %d lines, %d pages\n", dic::kMaxHits, dic::kMaxHits * 8, pages);
  std::printf("shown once (text mode):          %8.2f ms\n", first);
  std::printf("PgUp on the last page (renewed): %8.2f ms\n", back);
  return 0;
}
