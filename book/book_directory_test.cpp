/*
 * Exercises the catalogs parser on bytes built in memory and on an installed sample, the matching
 * of disc names, the registration of a folder's subbooks, and the opening of disc images.
 * HandCatalog makes catalogs bytes that go either straight to parse_catalogs or through the
 * fixture's write() into a test folder for register_book_directory. Registration results are read
 * back from the session's registry, a linked list in catalog order, and from captured error
 * output. The session is shared state: the fixture sets up its sector cache before a test, and
 * fresh() renews both between cases.
 */
#include "book/book_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/book_writer.h"
#include "authoring/files.h"
#include "book/disc_directory.h"
#include "book/registry.h"
#include "book/sector_cache.h"
#include "control/program_reset.h"
#include "platform/cdrom.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/iso9660.h"
#include "platform/named_file.h"
#include "search/index_table.h"
#include "testing/scripted_terminal.h"
#include "tests/concat.h"
#include "tests/session_fixture.h"
#include "tests/test_dir.h"

namespace dic {
namespace {

using testing_support::concat;

using Bytes = std::vector<uint8_t>;

// Expected titles pass through this because the literals here are UTF-8 while catalog and registry
// titles are Shift-JIS.
std::string sjis(const char* utf8) { return platform::utf8_to_sjis(utf8); }

// A catalogs file written out by hand from its layout: a 16-byte header,
// 164 bytes per subbook, and from type 2 on a second 164-byte part per
// subbook after all the first parts.
struct HandCatalog {
  int type = 1;
  struct Sub {
    std::string title_jis;  // JIS X 0208 bytes
    std::string directory;
    // Three of the eight font slots are enough to check both widths and the last slot of a row;
    // the others stay NUL.
    std::string full16, half16, half48;
    std::string book_file;
    // The empty defaults let an initializer list stop at book_file.
    std::string picture_file{}, sound_file{};
  };
  std::vector<Sub> subs;
  // A minimum size, not a limit: longer catalogs are left at their own length.
  size_t pad_to = 2048;

  std::string bytes() const {
    std::string b(16, '\0');
    // Only the second byte of each two-byte header number is set, so the count holds up to 255
    // subbooks.
    b[1] = static_cast<char>(subs.size());
    b[3] = static_cast<char>(type);
    // Overwrites as many bytes as it inserts, cutting text at the field size, so an entry stays
    // 164 bytes and later offsets hold. Shorter text leaves NULs behind it.
    auto field = [](std::string& out, size_t at, const std::string& text, size_t size) {
      out.replace(at, std::min(text.size(), size), text.substr(0, size));
    };
    for (const Sub& s : subs) {
      std::string e(164, '\0');
      field(e, 2, s.title_jis, 80);
      // The name is space-filled to 8 bytes, and a longer one is cut. The parser has to drop the
      // filling: "KOKUGO" is stored with two spaces and expected back without them.
      std::string dir = s.directory;
      dir.resize(8, ' ');  // as the writer pads it
      field(e, 82, dir, 8);
      // Font slots are 8 bytes each, four full-width ones from 100 and four half-width ones from
      // 132, so the half-width 48-dot slot is at 132 + 3 * 8 = 156.
      field(e, 100, s.full16, 8);
      field(e, 132, s.half16, 8);
      field(e, 156, s.half48, 8);
      b += e;
    }
    if (type >= 2) {
      // This needs a loop of its own because no second part may come between first parts. With two
      // subbooks the second parts start at 16 + 2 * 164 = 344.
      for (const Sub& s : subs) {
        std::string e(164, '\0');
        field(e, 4, s.book_file, 8);
        field(e, 12, s.picture_file, 8);
        field(e, 20, s.sound_file, 8);
        b += e;
      }
    }
    if (b.size() < pad_to) b.resize(pad_to, '\0');
    return b;
  }
};

TEST(CatalogsTest, TheFreePwingSampleCatalog) {
  // Written by FreePWING's own catalog tool, installed with the package.
  Bytes raw;
  // Skipping also leaves the test here, so the assertions below never run on empty bytes.
  if (!authoring::read_file("/usr/share/freepwing/catalogs/catalogs", raw))
    GTEST_SKIP() << "the freepwing package is not installed";
  BookCatalog c;
  ASSERT_EQ(parse_catalogs(std::string(raw.begin(), raw.end()), &c), "");
  EXPECT_EQ(c.type, 1);
  ASSERT_EQ(c.subbooks.size(), 2u);
  EXPECT_EQ(c.subbooks[0].title, sjis("辞書サンプル１"));
  EXPECT_EQ(c.subbooks[0].directory, "SAMPLE1");
  EXPECT_EQ(c.subbooks[1].title, sjis("辞書サンプル２"));
  EXPECT_EQ(c.subbooks[1].directory, "SAMPLE2");
  // A type 1 catalog carries no book file name, so this is the parser's default.
  EXPECT_EQ(c.subbooks[1].book_file, "honmon");
}

TEST(CatalogsTest, FieldsOfTheLayout) {
  HandCatalog h;
  h.type = 2;
  h.subs.push_back({"\x3C\x2D\x3D\x71", "KOKUGO", "GA16FULL", "GA16HALF", "GA48HALF", "HONMON2"});
  // The lower-case name checks that the directory is kept as spelled, both as directory and as the
  // substitute title.
  h.subs.push_back({"", "furoku", "", "", "", ""});
  BookCatalog c;
  ASSERT_EQ(parse_catalogs(h.bytes(), &c), "");
  ASSERT_EQ(c.subbooks.size(), 2u);
  const CatalogSubbook& a = c.subbooks[0];
  EXPECT_EQ(a.title, sjis("辞書"));
  EXPECT_EQ(a.directory, "KOKUGO");
  EXPECT_EQ(a.full_fonts[0], "GA16FULL");
  EXPECT_EQ(a.half_fonts[0], "GA16HALF");
  EXPECT_EQ(a.half_fonts[3], "GA48HALF");
  EXPECT_EQ(a.full_fonts[1], "");
  EXPECT_EQ(a.book_file, "HONMON2");
  // No title: the directory names it; no book file name: honmon.
  EXPECT_EQ(c.subbooks[1].title, "furoku");
  EXPECT_EQ(c.subbooks[1].book_file, "honmon");
}

// The second part's picture and sound files, from type 2 on; a type 1
// catalog has no second part and keeps them in the book file.
TEST(CatalogsTest, PictureAndSoundFiles) {
  HandCatalog h;
  h.type = 2;
  h.subs.push_back({"\x23\x31", "ZUKAN", "", "", "", "", "GRAPHICS", "SOUND"});
  h.subs.push_back({"\x23\x32", "TEXT", "", "", "", "", "", ""});
  BookCatalog c;
  ASSERT_EQ(parse_catalogs(h.bytes(), &c), "");
  ASSERT_EQ(c.subbooks.size(), 2u);
  EXPECT_EQ(c.subbooks[0].picture_file, "GRAPHICS");
  EXPECT_EQ(c.subbooks[0].sound_file, "SOUND");
  EXPECT_EQ(c.subbooks[1].picture_file, "");
  EXPECT_EQ(c.subbooks[1].sound_file, "");

  // The same catalog object is parsed into again, so "GRAPHICS" from the first parse must not
  // survive; the later size check of 2 likewise shows that subbooks are replaced, not appended.
  h.type = 1;
  ASSERT_EQ(parse_catalogs(h.bytes(), &c), "");
  EXPECT_EQ(c.subbooks[0].picture_file, "");

  // Fields that hold no plain name (one that would lead out of the data
  // folder, control bytes) name no file; the catalog still reads.
  h.type = 2;
  // Unlike a bad directory or font name, which fails the whole parse, a bad picture or sound name
  // is only dropped.
  h.subs[0].picture_file = "..";
  h.subs[0].sound_file = "a/b";
  h.subs[1].picture_file = "\x1B[2J";
  ASSERT_EQ(parse_catalogs(h.bytes(), &c), "");
  ASSERT_EQ(c.subbooks.size(), 2u);
  EXPECT_EQ(c.subbooks[0].picture_file, "");
  EXPECT_EQ(c.subbooks[0].sound_file, "");
  EXPECT_EQ(c.subbooks[1].picture_file, "");
}

TEST(CatalogsTest, TypeTwoWithoutRoomForItsSecondPart) {
  // Seven subbooks of type 2 need 16 + 14 * 164 bytes; in one 2048-byte
  // block only the first parts fit, and the book files keep their default.
  HandCatalog h;
  h.type = 2;
  for (int i = 0; i < 7; ++i)
    h.subs.push_back({"\x23\x31", concat({"D", std::to_string(i)}), "", "", "", "X"});
  std::string b = h.bytes();
  // bytes() gives 16 + 14 * 164 = 2312 bytes here, so the cut is made by hand. The first parts end
  // at 1164, and the seventh second part would start at 1164 + 6 * 164 = 2148, past the end, so
  // its "X" cannot be read.
  b.resize(2048);
  BookCatalog c;
  ASSERT_EQ(parse_catalogs(b, &c), "");
  ASSERT_EQ(c.subbooks.size(), 7u);
  EXPECT_EQ(c.subbooks[6].book_file, "honmon");
}

TEST(CatalogsTest, MalformedCatalogsSayWhatIsWrong) {
  HandCatalog good;
  // The starting point is a valid type 1 catalog of 2048 bytes, so each case below is malformed
  // only through its one change.
  good.subs.push_back({"\x23\x31", "BOOK", "", "", "", ""});
  const std::string ok = good.bytes();

  // Patches a copy in place, keeping the length, so ok stays usable for the next case.
  auto with = [&](size_t at, std::string bytes) {
    std::string b = ok;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  // Strings with a leading NUL give their length, since a plain literal would end at the NUL. The
  // count of 12 comes from (2048 - 16) / 164 rounded down, and the 0 from (100 - 16) / 164.
  // Control bytes must come back escaped in the message, so that printing it cannot drive the
  // terminal.
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {ok.substr(0, 5), "5 bytes, shorter than the 16-byte header"},
      {with(0, std::string("\0\0", 2)), "lists no subbook"},
      {with(2, std::string("\0\0", 2)),
       "an electronic-book catalog (type 0), not an EPWING catalogs file"},
      {with(2, std::string("\0\x07", 2)), "unknown catalog type 7 (EPWING has 1 to 6)"},
      {ok.substr(0, 100), "lists 1 subbook but its 100 bytes hold only 0"},
      {with(0, std::string("\0\x0D", 2)), "lists 13 subbooks but its 2048 bytes hold only 12"},
      {with(16 + 82, std::string(8, ' ')), "subbook 1 has no directory name"},
      {with(16 + 82, "../etc  "), "subbook 1: directory name \"../etc\" is not a plain name"},
      {with(16 + 82, "..      "), "subbook 1: directory name \"..\" is not a plain name"},
      {with(16 + 82, "A\x1B[2J"), "subbook 1: directory name \"A\\x1B[2J\" is not a plain name"},
      {with(16 + 100, "a/b"), "subbook 1: gaiji font name \"a/b\" is not a plain name"},
  };
  for (const Case& c : cases) {
    BookCatalog catalog;
    EXPECT_EQ(parse_catalogs(c.bytes, &catalog), c.message);
    EXPECT_TRUE(catalog.subbooks.empty());
  }
}

TEST(BookNamesTest, CaseVersionsAndTrailingDot) {
  // The version needs a semicolon and at least one digit, and the dot may stand before it. Only
  // one dot is dropped, so "catalogs.." does not match.
  struct Case {
    const char* listed;
    const char* wanted;
    bool matches;
  } cases[] = {
      {"catalogs", "catalogs", true},      {"CATALOGS", "catalogs", true},
      {"CATALOGS.;1", "catalogs", true},   {"CATALOGS;1", "catalogs", true},
      {"Catalogs.", "catalogs", true},     {"HONMON.;12", "honmon", true},
      {"catalogs.txt", "catalogs", false}, {"catalogs..", "catalogs", false},
      {"catalog", "catalogs", false},      {"catalogs;", "catalogs", false},
      {"catalogs;x", "catalogs", false},   {"", "catalogs", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::disc_name_matches(c.listed, c.wanted), c.matches)
        << c.listed << " / " << c.wanted;
}

class BookDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { sector_cache_init(session().book); }
  // Starts afresh within a test.
  static void fresh() {
    renew_session();
    sector_cache_init(session().book);
  }

  // Makes the parent folders first, so a name such as "ONE/Data/Honmon" can be given directly. It
  // returns void because ASSERT_TRUE can only be used in such a function.
  void write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.file(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(authoring::write_file(path, Bytes(bytes.begin(), bytes.end())));
  }

  testing_support::TestDir dir_;
};

TEST_F(BookDirectoryTest, SubbooksBecomeDictionariesInCatalogOrder) {
  HandCatalog h;
  // The catalog's spelling differs in case from the folders written below, so the files are found
  // only by matching names without regard to case.
  h.subs.push_back({"\x3C\x2D\x3D\x71", "one", "", "GAI16H", "GAI48H", ""});
  h.subs.push_back({"\x23\x32", "TWO", "", "", "", ""});
  write("CATALOGS", h.bytes());
  write("ONE/Data/Honmon", "book one");
  write("ONE/gaiji/gai16h", "font");
  // The second subbook's book file is missing: it is still registered.
  platform::CapturedOutput out;
  platform::begin_capture(&out);
  ASSERT_EQ(register_book_directory(session().registry, dir_.path().c_str(), "Mine"), 0);
  platform::end_capture();
  EXPECT_EQ(out.err, "");

  ASSERT_EQ(session().registry.count, 2);
  const DictionaryEntry* first = session().registry.entries;
  const DictionaryEntry* second = first->next;
  EXPECT_EQ(std::string(first->title), "Mine");
  EXPECT_EQ(std::string(first->path), dir_.file("ONE/Data/Honmon"));
  EXPECT_EQ(first->kind, kKindFile);
  ASSERT_NE(first->gaiji_fonts, nullptr);
  // A font that is found shows its path as spelled on disk; one that is missing keeps the
  // catalog's bare name with a note, and slots without a name give no line.
  EXPECT_EQ(std::string(first->gaiji_fonts),
            "\thalf-width gaiji font, 16 dots: " + dir_.file("ONE/gaiji/gai16h") +
                "\n\thalf-width gaiji font, 48 dots: GAI48H (not found)\n");
  // The title passed in applies to the first subbook only; this one keeps its catalog title, 2332h
  // in JIS.
  EXPECT_EQ(std::string(second->title), sjis("２"));
  // With nothing on disk to match, the path is built from the catalog's directory name and the
  // default names.
  EXPECT_EQ(std::string(second->path), dir_.file("TWO/data/honmon"));
  EXPECT_EQ(second->gaiji_fonts, nullptr);
}

// The files a subbook's catalog entry names for its pictures and sounds are
// found in its data folder in any letter case; one that is missing keeps
// its expected path, for reading it to say so.
TEST_F(BookDirectoryTest, PictureAndSoundFilesOfASubbook) {
  HandCatalog h;
  h.type = 2;
  h.subs.push_back({"\x23\x31", "ZUKAN", "", "", "", "", "GRAPHICS", "SOUND"});
  h.subs.push_back({"\x23\x32", "TEXT", "", "", "", "", "", ""});
  write("catalogs", h.bytes());
  write("zukan/data/honmon", "book");
  write("zukan/data/graphics", "pictures");
  write("text/data/honmon", "book");
  ASSERT_EQ(register_book_directory(session().registry, dir_.path().c_str(), nullptr), 0);
  const DictionaryEntry* first = session().registry.entries;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->picture_file, nullptr);
  EXPECT_EQ(std::string(first->picture_file), dir_.file("zukan/data/graphics"));
  ASSERT_NE(first->sound_file, nullptr);
  // The whole path below the folder follows the catalog's spelling, even though the subbook's
  // directory exists as "zukan".
  EXPECT_EQ(std::string(first->sound_file), dir_.path() + "/ZUKAN/data/SOUND");
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->picture_file, nullptr);
  EXPECT_EQ(first->next->sound_file, nullptr);
}

TEST_F(BookDirectoryTest, AMissingCatalogRegistersNothing) {
  write("readme", "no catalog here");
  platform::CapturedOutput out;
  platform::begin_capture(&out);
  EXPECT_EQ(register_book_directory(session().registry, dir_.path().c_str(), nullptr), -1);
  platform::end_capture();
  EXPECT_EQ(out.err, "dic: " + dir_.path() + ": no catalogs file\n");
  EXPECT_EQ(session().registry.count, 0);
}

TEST_F(BookDirectoryTest, ACatalogsFileFarTooLargeIsRefused) {
  // All zeros would otherwise be reported as listing no subbook, so the expected message also
  // shows that the size is checked before the content is parsed.
  write("catalogs", std::string(70000, '\0'));
  platform::CapturedOutput out;
  platform::begin_capture(&out);
  EXPECT_EQ(register_book_directory(session().registry, dir_.path().c_str(), nullptr), -1);
  platform::end_capture();
  EXPECT_EQ(out.err,
            "dic: " + dir_.file("catalogs") + ": larger than 65536 bytes: not a catalogs file\n");
}

// Volume descriptors: the disc directory's "VTC" record absent, an ISO 9660
// descriptor set from sector 16 (a boot record, then the primary one).
TEST_F(BookDirectoryTest, DiscsAreToldApartByTheirContent) {
  struct Case {
    const char* what;
    std::vector<uint8_t> descriptor_types;  // from sector 16 on; 0 none
    bool opens;
  } cases[] = {
      {"primary volume descriptor", {1, 255}, true},
      {"boot record first", {0, 1, 255}, true},
      {"only a terminator", {255}, false},
      {"no descriptor", {}, false},
  };
  for (const Case& c : cases) {
    // Each case writes over the same disc.iso, so the session and its sector cache start anew
    // before the next image is opened.
    fresh();
    std::string image(40 * 2048, '\0');
    for (size_t i = 0; i < c.descriptor_types.size(); ++i) {
      image[(16 + i) * 2048] = static_cast<char>(c.descriptor_types[i]);
      // The mark follows the type byte of each 2048-byte sector. It is what sets a boot record,
      // whose type is 0, apart from the blank sectors of the last case.
      image.replace((16 + i) * 2048 + 1, 5, "CD001");
    }
    write("disc.iso", image);
    const std::string table = "E=" + dir_.file("disc.iso");
    platform::mscdex_reset(table.c_str());
    EXPECT_EQ(open_source(session().book, true, "4"), c.opens ? 0 : -1) << c.what;
    // The flag is checked besides the result, so a disc that opened as some other format would not
    // pass.
    EXPECT_EQ(session().book.sector_reader.iso9660, c.opens) << c.what;
  }
}

}  // namespace
}  // namespace dic
