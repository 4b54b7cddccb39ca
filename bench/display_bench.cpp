// Entry display benchmark: a result of 300 hits of 8 lines each (2400
// lines, 100 pages of 24), shown once in text mode, then shown again with
// the skip flag up to its last page, as PgUp at its end does, and the
// full-text view of hit 1; all into the scripted terminal, which models the
// screen. Paging back keeps no pages: it decodes the list again.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "book/sector_cache.h"
#include "control/program_reset.h"
#include "control/session.h"
#include "control/settings.h"
#include "search/index_search.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/concat.h"
#include "text/command_keys.h"
#include "text/console_writer.h"
#include "text/entry_display.h"

namespace {

using testing_support::concat;

// The session the benchmark searches and shows in; renew_session starts a
// new one.
std::unique_ptr<dic::Session> current_session;
dic::Session& session() {
  if (!current_session) current_session = std::make_unique<dic::Session>();
  return *current_session;
}
void renew_session() { current_session = std::make_unique<dic::Session>(); }

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  renew_session();
  dic::sector_cache_init(session().book);
  authoring::Book book;
  for (int i = 0; i < dic::kMaxHits; ++i) {
    authoring::Text text;
    text.begin_heading().chars("見出し" + std::to_string(i)).end_heading().line_break();
    for (int l = 0; l < 7; ++l) {
      text.chars("本文の行です、これは説明の文章の一部分です。").narrow_ascii(std::to_string(l));
      text.line_break();
    }
    book.add_entry(concat({"e", std::to_string(i)}), text);
  }
  platform::add_memory_image("mem:bench", book.build());
  if (dic::open_source(session().book, false, "mem:bench") != 0) return 1;
  for (int i = 0; i < dic::kMaxHits; ++i) {
    const authoring::Position at = book.position_of(concat({"e", std::to_string(i)}));
    session().search.index_search.hit_list[i].block = at.block;
    session().search.index_search.hit_list[i].offset = at.offset;
  }

  platform::ScriptedTerminal terminal(25, 80);
  session().settings.line = 24;
  const int rounds = 20;

  // Shown once, running through (text mode 1: no waits).
  session().settings.text = 1;
  Clock::time_point start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    dic::report_hits(session().display, dic::hit_list_result(session().search, dic::kMaxHits));
  const double first = ms_since(start) / rounds;
  const int pages = session().display.entry_display.page_counter + 1;

  // PgUp at the end of the last page: the list again, decoded from its start
  // and written from the page before the last on (text mode 2 waits at the
  // page ends it writes; each wait gets a Space).
  session().settings.text = 2;
  terminal.set_wait_hook([&] { terminal.type(" "); });
  start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    session().display.entry_display.page_to_return = static_cast<int16_t>(pages - 1);
    session().display.entry_display.page_counter = static_cast<int16_t>(pages - 1);
    session().display.command_keys.pending_key = dic::kKeyPgUp;
    if (session().display.entry_display.page_to_return ==
        session().display.entry_display.page_counter)
      --session().display.entry_display.page_to_return;
    session().display.console_writer.skip_flag = true;
    dic::show_hit_list_again(session().display);
  }
  const double back = ms_since(start) / rounds;

  std::printf("result of %d hits, %d lines, %d pages\n", dic::kMaxHits, dic::kMaxHits * 8, pages);
  std::printf("shown once (text mode):          %8.2f ms\n", first);
  std::printf("PgUp on the last page (renewed): %8.2f ms\n", back);
  return 0;
}
