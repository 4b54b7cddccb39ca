/*
 * Checks the registry from the outside: how dictionaries get into it, which one a number or a
 * typed reply picks, and what is printed on the way. Book and disc images are mostly built in
 * memory; mount puts a disc into the drive table, while single images are registered by path.
 * Loading a catalog or registering then fills session().registry, and select_dictionary opens an
 * entry whose book is recognised by a mark in its index table. The session, the drive table and
 * the keyboard script are shared state, so case loops start with fresh_state or reset the fields
 * they compare. Printed text is compared only after begin and end have enclosed the calls.
 */
#include "book/registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/disc.h"
#include "authoring/files.h"
#include "book/disc_directory.h"
#include "book/sector_cache.h"
#include "control/program_reset.h"
#include "control/settings.h"
#include "platform/cdrom.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "search/index_table.h"
#include "testing/memory_image.h"
#include "testing/scripted_terminal.h"
#include "tests/redirect.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"

namespace dic {
namespace {

using authoring::Book;
using authoring::CatalogBook;
using authoring::DiscFile;
using authoring::IndexTableRow;
using Bytes = std::vector<uint8_t>;

// The registry keeps titles in Shift-JIS while the literals here are UTF-8, so an expected title
// that is not plain ASCII has to pass through this before it is compared.
std::string sjis(const char* utf8) { return platform::utf8_to_sjis(utf8); }

// A book told apart from others by the start block of its kana index.
Bytes book_bytes(uint32_t mark) {
  Book book;
  IndexTableRow kana;
  // The type has to be the one that current_mark looks up, or the mark could not be read back.
  kana.type = 0x30;
  kana.start_block = mark;
  kana.block_count = 1;
  book.add_index_entry(kana);
  return book.build();
}

// Reads the mark from the index table now loaded in the session, so it tells which book was really
// opened, not just which entry is current. 0 means that the table has no such index; a book needs
// another mark to be told from that.
uint32_t current_mark() {
  const IndexEntry* kana = slot_entry(session().search, 0x30);
  return kana ? kana->start_block : 0;
}

// The titles in list order, which is also the order of the numbers a user types, as unconverted
// Shift-JIS bytes.
std::vector<std::string> titles() {
  std::vector<std::string> t;
  for (const DictionaryEntry* e = session().registry.entries; e; e = e->next) t.push_back(e->title);
  return t;
}

// Finds the entry by its address, so two entries with equal titles stay distinct. An entry that is
// not in the list, and also nullptr, gives 0, which the case tables use for "no current
// dictionary".
int number_of(const DictionaryEntry* wanted) {
  int k = 1;
  for (const DictionaryEntry* e = session().registry.entries; e; e = e->next, ++k) {
    if (e == wanted) return k;
  }
  return 0;
}

// The search goes on one byte after each hit, so overlapping hits count too: "aa" is found twice
// in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The members hold only the temporary directory, a counter for image names and the captured
// output. The registry, the book and the settings live in session(), so a test that runs several
// cases has to clear them itself between the cases.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override { sector_cache_init(session().book); }
  // Ending the capture here matters when a failed ASSERT leaves a test between begin and end: the
  // capture holds a pointer to captured_, which is destroyed with the fixture. Removing the images
  // keeps names such as book1.img from reaching into the next test.
  void TearDown() override {
    platform::end_capture();
    platform::remove_memory_images();
  }
  // Starts afresh within a test.
  void fresh_state() {
    // The order matters: the sector cache has to be set up in the book of the renewed session, the
    // one that the test goes on to use.
    renew_session();
    sector_cache_init(session().book);
  }
  // An in-memory image of that name; the name is returned.
  std::string write(const std::string& name, const Bytes& bytes) {
    // Callers must pass on the returned path with its "mem:" prefix, not the bare name they gave.
    std::string path = "mem:" + name;
    platform::add_memory_image(path, bytes);
    return path;
  }
  // Writes the disc and puts it in drive E: (device "4").
  // The disc in drive E:, and more drives when `more` names them (";F=...").
  void mount(const std::vector<DiscFile>& files, const std::string& more = "") {
    // The counter gives each mounted disc its own path, disc0.img, then disc1.img, so a later disc
    // in the same test never shares a name with an earlier one.
    std::string path =
        write("disc" + std::to_string(serial_++) + ".img", authoring::make_disc(files));
    // `more` is appended as it stands and must bring its own semicolon: ";F=x.img" makes
    // "E=mem:disc0.img;F=x.img".
    std::string table = "E=" + path + more;
    platform::mscdex_reset(table.c_str());
  }
  // Registers three image books; book k is marked 100 + k.
  void register_three() {
    const char* names[] = {"一", "二", "三"};
    for (int k = 1; k <= 3; ++k) {
      // With k = 2 this is mem:book2.img, marked 102 and titled 二. Mark minus 100 equals the
      // dictionary number only if the registry was empty before.
      std::string path =
          write("book" + std::to_string(k) + ".img", book_bytes(static_cast<uint32_t>(100 + k)));
      // A failed ASSERT returns from this helper only; the calling test would run on with fewer
      // than three books.
      ASSERT_EQ(register_dictionary(session().registry, kKindFile, path.c_str(),
                                    sjis(names[k - 1]).c_str(), 0, 0, 0),
                0);
    }
  }
  // A new CapturedOutput drops the text of the round before, so captured_ holds only what was
  // printed since the latest begin.
  void begin() {
    captured_ = platform::CapturedOutput();
    platform::begin_capture(&captured_);
  }
  // The flush comes first so that output still buffered lands in captured_ and not after the
  // capture has ended.
  void end() {
    platform::out_flush();
    platform::end_capture();
  }

  // Holds the paths for cases that need the real file system: a file that is absent, an empty one,
  // and one with a Japanese name.
  testing_support::TestDir dir_;
  int serial_ = 0;
  platform::CapturedOutput captured_;
};

TEST_F(RegistryTest, QueryCdromDriveGivesTheFirstDriveInHex) {
  std::string image =
      write("disc.img", authoring::make_disc({{"CATALOG1", authoring::make_catalog({})}}));
  struct Case {
    std::string drives;
    const char* device;  // -d given, or nullptr
    int result;
    const char* text;
    const char* setting;
  };
  // A drive's number is its letter counted from A = 0, so E gives 4 and K gives 10, written "a".
  // With two drives the first one counts. In the fourth case the device is already set to "5" and
  // stays so, although the drive found is 4; without a drive both the text and the setting stay
  // unset.
  const Case cases[] = {
      {"E=" + image, nullptr, 0, "4", "4"}, {"K=" + image + ";P=" + image, nullptr, 0, "a", "a"},
      {"A=" + image, nullptr, 0, "0", "0"}, {"E=" + image, "5", 0, "4", "5"},
      {"", nullptr, -1, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drives);
    fresh_state();
    session().settings.device = c.device;
    platform::mscdex_reset(c.drives.c_str());
    EXPECT_EQ(find_cdrom_drive(session()), c.result);
    EXPECT_STREQ(cdrom_drive_text(session().registry), c.text);
    if (c.setting) {
      EXPECT_STREQ(session().settings.device, c.setting);
    } else {
      EXPECT_EQ(session().settings.device, nullptr);
    }
  }
}

TEST_F(RegistryTest, RegisterKeepsOwnCopiesInOrder) {
  char path[] = "/books/a.img";
  char title[] = "A";
  ASSERT_EQ(register_dictionary(session().registry, kKindFile, path, title, 0, 0, 0), 0);
  // Index 7 is the "a" in "/books/a.img". Changing the caller's buffers after the first
  // registration would show up in entry 1 if it kept the pointers; the third registration then
  // uses the changed path on purpose.
  path[7] = 'b';
  title[0] = 'B';
  // Without a title the path takes its place, so this entry is listed as "4".
  ASSERT_EQ(register_dictionary(session().registry, kKindDevice, "4", nullptr, 3, 7, 9), 0);
  ASSERT_EQ(register_dictionary(session().registry, kKindFile, path, "C", 0, 0, 0), 0);
  EXPECT_EQ(session().registry.count, 3);
  ASSERT_EQ(titles(), (std::vector<std::string>{"A", "4", "C"}));
  EXPECT_STREQ(session().registry.entries->path, "/books/a.img");
  const DictionaryEntry* second = session().registry.entries->next;
  EXPECT_EQ(second->kind, kKindDevice);
  EXPECT_EQ(second->file_number, 3);
  EXPECT_EQ(second->second_number, 7);
  EXPECT_EQ(second->third_number, 9);
  EXPECT_STREQ(second->next->path, "/books/b.img");
  // Registering only appends: it neither makes an entry current nor touches the selection count,
  // which starts at 1.
  EXPECT_EQ(session().registry.current, nullptr);
  EXPECT_EQ(session().registry.selection_count, 1);

  begin();
  EXPECT_EQ(list_dictionaries(session().registry), 3);
  end();
  EXPECT_EQ(captured_.out, " 1:A\n 2:4\n 3:C\n");
}

TEST_F(RegistryTest, PathAsTitleIsShownInShiftJis) {
  // A path's bytes are read in the user's charset, so the test fixes that charset to UTF-8. The
  // stored path must stay byte for byte the same, since it opens the file; only the title made
  // from it is converted.
  setenv("DICCHARSET", "UTF-8", 1);
  platform::charset_reset();
  std::string path = dir_.file("辞書.img");
  ASSERT_EQ(register_dictionary(session().registry, kKindFile, path.c_str(), nullptr, 0, 0, 0), 0);
  EXPECT_EQ(std::string(session().registry.entries->path), path);
  EXPECT_EQ(std::string(session().registry.entries->title), platform::utf8_to_sjis(path));
  unsetenv("DICCHARSET");
  platform::charset_reset();
}

TEST_F(RegistryTest, EmptyRegistryListsNothing) {
  begin();
  EXPECT_EQ(list_dictionaries(session().registry), 0);
  end();
  EXPECT_EQ(captured_.out, "");
}

TEST_F(RegistryTest, CatalogChoiceAndTitles) {
  // Forty characters of two bytes fill the 80-byte title field completely. No ending code follows
  // inside the field, so the conversion has to stop at its length limit.
  const std::string forty =
      "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらり";
  const Bytes good1 = authoring::make_catalog({{"第一辞典", 2, 11, 12}, {forty, 3, 13, 14}});
  const Bytes good2 = authoring::make_catalog({{"予備辞典", 2, 21, 22}});
  // A catalog of three books that claims five: the fifth entry runs past
  // the end of its one-sector file.
  Bytes cut = authoring::make_catalog({{"甲", 2}, {"乙", 2}, {"丙", 2}});
  // Byte 3 is the low byte of the big-endian book count. Three entries end at 4 + 3 * 542 = 1630
  // bytes, while a fourth needs 2172, more than one sector of 2048. The read then comes up short
  // and the entries already read are dropped with the catalog.
  cut[3] = 5;
  const Bytes none = authoring::make_catalog({});
  const Bytes book = book_bytes(1);

  struct Expected {
    std::string title;
    int16_t file_number, second_number, third_number;
  };
  struct Case {
    const char* what;
    std::vector<DiscFile> files;
    int result;
    std::vector<Expected> expected;
  };
  const std::vector<Expected> from1 = {{"第一辞典", 2, 11, 12}, {forty, 3, 13, 14}};
  const std::vector<Expected> from2 = {{"予備辞典", 2, 21, 22}};
  // load_catalog_file returns nullptr alike for a missing, a cut and an empty catalog, and each of
  // these sends load_disc_catalog on to CATALOG2. The two are never mixed: nothing of the cut
  // CATALOG1 may appear beside the entries of CATALOG2.
  const Case cases[] = {
      {"both catalogs", {{"CATALOG1", good1}, {"BOOK", book}, {"CATALOG2", good2}}, 0, from1},
      {"only CATALOG2", {{"CATALOG2", good2}, {"BOOK", book}}, 0, from2},
      {"CATALOG1 of no books", {{"CATALOG1", none}, {"CATALOG2", good2}}, 0, from2},
      {"CATALOG1 cut inside an entry",
       {{"CATALOG1", cut}, {"BOOK", book}, {"CATALOG2", good2}},
       0,
       from2},
      {"broken CATALOG1 alone", {{"CATALOG1", cut}, {"BOOK", book}}, -1, {}},
      {"no books anywhere", {{"CATALOG1", none}, {"CATALOG2", none}}, -1, {}},
      {"no catalog", {{"BOOK", book}}, -1, {}},
      {"name must match exactly", {{"CATALOG10", good1}, {"XCATALOG1", good1}}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_state();
    mount(c.files);
    begin();
    EXPECT_EQ(load_disc_catalog(session().registry, session().book, "4", -1), c.result);
    end();
    // Loading a catalog is silent even when it fails; the caller learns of it from the result
    // alone.
    EXPECT_EQ(captured_.out, "");
    EXPECT_EQ(captured_.err, "");
    // This must be an ASSERT: the loop below follows e once per expected entry and would run into
    // nullptr if fewer were registered.
    ASSERT_EQ(session().registry.count, static_cast<int16_t>(c.expected.size()));
    const DictionaryEntry* e = session().registry.entries;
    for (const Expected& x : c.expected) {
      EXPECT_EQ(std::string(e->title), sjis(x.title.c_str()));
      EXPECT_STREQ(e->path, "4");
      EXPECT_EQ(e->kind, kKindDevice);
      EXPECT_EQ(e->file_number, x.file_number);
      EXPECT_EQ(e->second_number, x.second_number);
      EXPECT_EQ(e->third_number, x.third_number);
      e = e->next;
    }
  }
}

TEST_F(RegistryTest, UnreadableHeaderRecordIsSkipped) {
  // Both files bear the same name and only the first one's header is spoiled. The title 乙
  // therefore shows that the search went past the file it could not select and did not give up
  // there.
  Bytes disc = authoring::make_disc({{"CATALOG1", authoring::make_catalog({{"甲", 3}})},
                                     {"CATALOG1", authoring::make_catalog({{"乙", 3}})},
                                     {"BOOK", book_bytes(1)}});
  // The header record of file 1 (sector 114) loses its "HDR" mark.
  disc[114 * 2048] = 0;
  // The table is written by hand because mount takes a list of files, not the bytes of a finished
  // disc.
  std::string path = write("disc.img", disc);
  std::string table = "E=" + path;
  platform::mscdex_reset(table.c_str());
  ASSERT_EQ(load_disc_catalog(session().registry, session().book, "4", -1), 0);
  EXPECT_EQ(titles(), (std::vector<std::string>{sjis("乙")}));
}

TEST_F(RegistryTest, CatalogFileItems) {
  mount({{"CATALOG1", authoring::make_catalog({{"英和", 2}, {"和英", 3}})}, {"CATALOG2", {}}});
  // The disc has to be opened first: load_catalog_file searches the disc directory of the open
  // source and does not open one itself.
  ASSERT_EQ(open_source(session().book, true, "4"), 0);
  CatalogItem* items = load_catalog_file(session().book, "CATALOG1");
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(std::string(items->title), sjis("英和"));
  ASSERT_NE(items->next, nullptr);
  EXPECT_EQ(std::string(items->next->title), sjis("和英"));
  EXPECT_EQ(items->next->file_number, 3);
  EXPECT_EQ(items->next->next, nullptr);
  // The list belongs to the caller, who frees it as a whole. An empty list, passed at the end of
  // this test, is allowed and does nothing.
  free_catalog_items(items);
  EXPECT_EQ(load_catalog_file(session().book, "CATALOG3"), nullptr);
  // Names are compared with strcmp, so the case of letters counts.
  EXPECT_EQ(load_catalog_file(session().book, "catalog1"), nullptr);
  free_catalog_items(nullptr);
}

// A catalog title whose JIS words turn into a lead byte before ESC (21FBh,
// 229Dh) or BEL (21E7h) is listed with the stand-in '?' after a lone lead
// byte, and no byte that acts on a terminal, in each charset.
TEST_F(RegistryTest, EscapesInACatalogTitleNeverReachTheTerminal) {
  Bytes catalog = authoring::make_catalog({{"辞書", 2}});
  const uint16_t hostile[] = {0x21FB, 0x2355, 0x21E7, 0x229D};  // after 辞書: ESC, Ｕ, BEL, ESC
  for (size_t i = 0; i < std::size(hostile); ++i) {
    // The title starts after the 4-byte header and 2 bytes of the entry, and 辞書 takes 4 more,
    // which makes byte 10. Word i goes to bytes 10 + 2i and 11 + 2i, high byte first, so the last
    // one (i = 3) fills bytes 16 and 17.
    catalog[4 + 2 + 4 + 2 * i] = static_cast<uint8_t>(hostile[i] >> 8);
    catalog[4 + 2 + 4 + 2 * i + 1] = static_cast<uint8_t>(hostile[i]);
  }
  const std::vector<DiscFile> disc = {{"CATALOG1", catalog}, {"BOOK", book_bytes(7)}};
  struct Case {
    const char* charset;
    std::string listed;
  };
  const Case cases[] = {
      {"UTF-8", " 1:辞書〓?Ｕ〓?〓?\n"},
      {"EUC-JP", " 1:\xBC\xAD\xBD\xF1\xA2\xAE?\xA3\xD5\xA2\xAE?\xA2\xAE?\n"},
      {"CP932", " 1:\x8E\xAB\x8F\x91\x81?\x82\x74\x81?\x81?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    fresh_state();
    platform::env_set("DICCHARSET", c.charset);
    mount(disc);
    ASSERT_EQ(load_disc_catalog(session().registry, session().book, "4", -1), 0);
    // Redirecting descriptor 1 yields the bytes after conversion to the user's charset, whereas
    // captured_.out holds Shift-JIS. The flush must come before take, or the listing could still
    // sit in the buffer.
    testing_support::Redirect out(1);
    list_dictionaries(session().registry);
    platform::out_flush();
    const std::string listed = out.take();
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(testing_support::terminal_controls(listed, std::string(c.charset) == "UTF-8"), "");
  }
}

TEST_F(RegistryTest, DeviceLineChoosesOneBook) {
  struct Case {
    int n;
    int result;
    std::vector<std::string> titles;
  };
  // -1 means every book, and other values below 1 mean the first. 65537 and -65535 would both
  // become 1 if n were cut to 16 bits; 65537 has to fail instead. INT_MAX also ends quickly,
  // because the walk stops where the items run out.
  const Case cases[] = {
      {-1, 0, {"甲", "乙", "丙"}},
      {1, 0, {"甲"}},
      {2, 0, {"乙"}},
      {3, 0, {"丙"}},
      {0, 0, {"甲"}},
      {-5, 0, {"甲"}},
      {4, -1, {}},
      {9, -1, {}},
      {65537, -1, {}},
      {-65535, 0, {"甲"}},
      {INT_MAX, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    fresh_state();
    mount({{"CATALOG1", authoring::make_catalog({{"甲", 2}, {"乙", 3}, {"丙", 4}})}});
    EXPECT_EQ(load_disc_catalog(session().registry, session().book, "4", c.n), c.result);
    std::vector<std::string> expected;
    for (const std::string& t : c.titles) expected.push_back(sjis(t.c_str()));
    EXPECT_EQ(titles(), expected);
  }
}

TEST_F(RegistryTest, CatalogOfADriveThatCannotBeOpened) {
  platform::mscdex_reset("");
  EXPECT_EQ(load_disc_catalog(session().registry, session().book, "4", -1), -1);
  EXPECT_EQ(session().registry.count, 0);
}

TEST_F(RegistryTest, DiscOfThreeBooksThroughTheDriveTable) {
  // CATALOG1 is itself file 1 of the disc, so the three books have the file numbers 2 to 4, while
  // their dictionary numbers are 1 to 3.
  mount({{"CATALOG1", authoring::make_catalog({{"広辞典", 2}, {"英和辞典", 3}, {"漢字字典", 4}})},
         {"KOJITEN", book_bytes(201)},
         {"EIWA", book_bytes(202)},
         {"KANJI", book_bytes(203)}});
  ASSERT_EQ(find_cdrom_drive(session()), 0);
  ASSERT_STREQ(session().settings.device, "4");
  ASSERT_EQ(load_disc_catalog(session().registry, session().book, session().settings.device, -1),
            0);
  EXPECT_EQ(session().registry.count, 3);
  EXPECT_EQ(titles(),
            (std::vector<std::string>{sjis("広辞典"), sjis("英和辞典"), sjis("漢字字典")}));

  // The order goes forward, back and to a book opened before, so a disc file or index table left
  // over from the previous choice would show as a wrong name or mark.
  for (int16_t k : {2, 3, 1, 3}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(select_dictionary(session(), k, nullptr), 0);
    EXPECT_EQ(number_of(session().registry.current), k);
    EXPECT_EQ(current_mark(), 200u + static_cast<uint32_t>(k));
    EXPECT_STREQ(session().book.disc_directory.current_file_name, k == 1   ? "KOJITEN"
                                                                  : k == 2 ? "EIWA"
                                                                           : "KANJI");
  }
  // Direct selection leaves the selection as it was.
  EXPECT_EQ(session().registry.selection_count, 1);
}

TEST_F(RegistryTest, RepliesToTheQuestion) {
  register_three();
  const std::string listing =
      " 1:" + sjis("一") + "\n 2:" + sjis("二") + "\n 3:" + sjis("三") + "\nDic No. ? ";
  const std::string range = "dic: dic select 1-3\n";
  struct Case {
    const char* script;
    const char* ready;
    int result;
    int current;  // dictionary number now current
    int count;    // selection count
    std::vector<int16_t> list;
    // How often the whole listing with its question is printed. A ready answer that is accepted
    // makes this 0.
    int questions;
    // How often the range message goes to standard error. A blank reply only repeats the question
    // and adds none.
    int messages;
  };
  // 1 + 159 + 1 = 161 characters just fit the reply buffer with its string end, so both numbers
  // are read. One more space pushes the 3 out of the next string, and only the 2 is left.
  const std::string longest = "2" + std::string(159, ' ') + "3";   // 161 characters
  const std::string too_long = "2" + std::string(160, ' ') + "3";  // 162 characters
  // A reply is split into at most ten fields. In "1 2 3 1 2 3 1 2 3 1 4" the eleventh, out of
  // range, is never looked at; in "1 2 3 4 ..." the fourth is, and one bad number rejects the
  // whole reply. A rejected ready answer is used up: "7" gives the message first, then the
  // question is asked at the keyboard.
  const Case cases[] = {
      {"2\n", nullptr, 0, 2, 1, {}, 1, 0},
      {"0\n2\n", nullptr, 0, 2, 1, {}, 2, 1},
      {"4\n3\n", nullptr, 0, 3, 1, {}, 2, 1},
      {"-1\n1\n", nullptr, 0, 1, 1, {}, 2, 1},
      {"abc\n2\n", nullptr, 0, 2, 1, {}, 2, 1},
      {"\n  \n2\n", nullptr, 0, 2, 1, {}, 3, 0},
      {"2,3\n", nullptr, 0, 2, 2, {2, 3}, 1, 0},
      {"3 1\n", nullptr, 0, 3, 2, {3, 1}, 1, 0},
      {"2 2\n", nullptr, 0, 2, 2, {2, 2}, 1, 0},
      {" +3\n", nullptr, 0, 3, 1, {}, 1, 0},
      {"2x\n", nullptr, 0, 2, 1, {}, 1, 0},
      {"1 2 3 4 5 6 7 8 9 10 11\n1\n", nullptr, 0, 1, 1, {}, 2, 1},
      {"1 2 3 1 2 3 1 2 3 1 4\n", nullptr, 0, 1, 10, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1}, 1, 0},
      {"", nullptr, -1, 0, 1, {}, 1, 0},
      {"9\n", nullptr, -1, 0, 1, {}, 2, 1},
      {"", "2", 0, 2, 1, {}, 0, 0},
      {"", "3,1", 0, 3, 2, {3, 1}, 0, 0},
      {"1\n", "7", 0, 1, 1, {}, 1, 1},
      {"1\n", "", 0, 1, 1, {}, 1, 0},
      {"", longest.c_str(), 0, 2, 2, {2, 3}, 0, 0},
      {"", too_long.c_str(), 0, 2, 1, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + "|" + (c.ready ? c.ready : "(none)"));
    // The three books stay registered over all cases, so only the fields compared below are reset.
    // selection_list is not: a single number leaves it alone, and it is checked just for as many
    // places as the case lists.
    session().registry.current = nullptr;
    session().registry.selection_count = 1;
    platform::keyboard_script(c.script);
    begin();
    EXPECT_EQ(select_dictionary(session(), 0, c.ready), c.result);
    end();
    EXPECT_EQ(occurrences(captured_.out, listing), static_cast<size_t>(c.questions));
    // The count of whole listings together with the total length shows that nothing else was
    // printed; the same pair of checks follows for standard error.
    EXPECT_EQ(captured_.out.size(), listing.size() * static_cast<size_t>(c.questions));
    EXPECT_EQ(occurrences(captured_.err, range), static_cast<size_t>(c.messages));
    EXPECT_EQ(captured_.err.size(), range.size() * static_cast<size_t>(c.messages));
    EXPECT_EQ(number_of(session().registry.current), c.current);
    EXPECT_EQ(session().registry.selection_count, c.count);
    for (size_t i = 0; i < c.list.size(); ++i)
      EXPECT_EQ(session().registry.selection_list[i], c.list[i]);
    if (c.result == 0) {
      EXPECT_EQ(current_mark(), 100u + static_cast<uint32_t>(c.current));
    }
  }
}

TEST_F(RegistryTest, OneOrNoDictionaryAsksNothing) {
  // This reply must stay unread: with fewer than two dictionaries the question is skipped, and the
  // ready answer is ignored too.
  platform::keyboard_script("2\n");
  begin();
  EXPECT_EQ(select_dictionary(session(), 0, "5"), -1);
  end();
  EXPECT_EQ(captured_.out, "");
  EXPECT_EQ(session().registry.current, nullptr);

  std::string path = write("only.img", book_bytes(77));
  ASSERT_EQ(register_dictionary(session().registry, kKindFile, path.c_str(), "only", 0, 0, 0), 0);
  // 4 is a value that choosing would overwrite if it went through the question, so finding it
  // again below shows that the selection was left alone.
  session().registry.selection_count = 4;
  begin();
  EXPECT_EQ(select_dictionary(session(), 0, "5"), 0);
  EXPECT_EQ(select_dictionary(session(), -3, nullptr), 0);
  end();
  EXPECT_EQ(captured_.out, "");
  EXPECT_EQ(captured_.err, "");
  EXPECT_EQ(session().registry.current, session().registry.entries);
  EXPECT_EQ(session().registry.selection_count, 4);
  EXPECT_EQ(current_mark(), 77u);
  // A direct number is not clamped to the registry: 2 runs off the end of a list of one and fails.
  EXPECT_EQ(select_dictionary(session(), 2, nullptr), -1);
}

TEST_F(RegistryTest, DirectNumberBeyondTheRegistryFails) {
  register_three();
  ASSERT_EQ(select_dictionary(session(), 3, nullptr), 0);
  DictionaryEntry* third = session().registry.current;
  EXPECT_EQ(select_dictionary(session(), 4, nullptr), -1);
  EXPECT_EQ(session().registry.current, third);
  // Selecting the current dictionary opens it again.
  ASSERT_EQ(select_dictionary(session(), 3, nullptr), 0);
  EXPECT_EQ(current_mark(), 103u);
}

TEST_F(RegistryTest, OpenFailuresNameTheirCause) {
  std::string good = write("good.img", book_bytes(5));
  std::string empty = dir_.file("empty.img");
  ASSERT_TRUE(authoring::write_file(empty, {}));
  const std::vector<DiscFile> disc = {{"CATALOG1", authoring::make_catalog({{"甲", 2}})},
                                      {"BOOK", book_bytes(6)}};
  struct Case {
    const char* what;
    int16_t kind;
    std::string path;
    const char* title;
    int16_t file_number;
    std::string err;
  };
  const std::string missing = dir_.file("missing.img");
  // A book whose first sector cannot be read.
  const std::string unreadable = write("unreadable.img", book_bytes(7));
  platform::MemoryImageFaults faults;
  faults.failing_sectors = {0};
  ASSERT_TRUE(platform::set_memory_image_faults(unreadable, faults));
  // The cases fail at successive stages. First the source does not open, with a second line naming
  // the cause except for a drive that the table lacks. Then the disc has no file 9. In the last
  // two the source opens, but block 1 cannot be read, so the message comes from loading the index
  // table.
  const Case cases[] = {
      {"missing image", kKindFile, missing, "T", 0,
       "Can't open Device " + missing + "\ndic: " + missing + ": No such file or directory\n"},
      {"drive not in the table", kKindDevice, "7", "T", 2, "Can't open Device 7\n"},
      {"drive's image missing", kKindDevice, "5", "T", 2,
       "Can't open Device 5\ndic: " + missing + ": No such file or directory\n"},
      {"no such disc file", kKindDevice, "4", "T", 9, "Can't open Dictionary T\n"},
      {"no block 1", kKindFile, empty, "T", 0,
       "dic: Dictionary Read Error\nDictionary Init Error T\n"},
      {"block 1 unreadable", kKindFile, unreadable, "T", 0,
       "dic: Dictionary Read Error\nDictionary Init Error T\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_state();
    // F is drive 5, so the table knows that drive but its image does not exist; drive 7 is not in
    // the table at all.
    mount(disc, ";F=" + missing);
    ASSERT_EQ(register_dictionary(session().registry, kKindFile, good.c_str(), "good", 0, 0, 0), 0);
    ASSERT_EQ(register_dictionary(session().registry, c.kind, c.path.c_str(), c.title,
                                  c.file_number, 0, 0),
              0);
    // A dictionary that opens has to be current first, or there would be nothing for the failed
    // opens to leave in place.
    ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
    begin();
    EXPECT_EQ(open_dictionary(session(), session().registry.entries->next), -1);
    EXPECT_EQ(select_dictionary(session(), 2, nullptr), -1);
    end();
    // The same failure is caused twice, by open_dictionary and by select_dictionary, so its text
    // is expected twice.
    EXPECT_EQ(captured_.err, c.err + c.err);
    EXPECT_EQ(captured_.out, "");
    // A failed open leaves the current dictionary as it was.
    EXPECT_EQ(session().registry.current, session().registry.entries);
  }
  // The device book opens once its file number is right.
  fresh_state();
  mount(disc);
  // BOOK is the second file on the disc, hence file number 2, and its mark is 6.
  ASSERT_EQ(register_dictionary(session().registry, kKindDevice, "4", "甲", 2, 0, 0), 0);
  ASSERT_EQ(select_dictionary(session(), 1, nullptr), 0);
  EXPECT_EQ(current_mark(), 6u);
}

}  // namespace
}  // namespace dic
