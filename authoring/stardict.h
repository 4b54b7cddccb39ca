// StarDict dictionaries, as sdcv, GoldenDict and KOReader read them: NAME.ifo
// (the description), NAME.idx (the words, sorted, each with the place and
// size of its text), NAME.dict.dz (the texts, dictzip-compressed) and NAME.syn
// (the readings, each leading to an entry of the index).
#ifndef DIC_AUTHORING_STARDICT_H_
#define DIC_AUTHORING_STARDICT_H_

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/spool.h"

namespace authoring {

class BookExport;
class Progress;

// The order of StarDict's index and synonym files: ASCII letters compared
// without case, then the bytes.
bool stardict_word_before(std::string_view a, std::string_view b);

// dictzip's compression a piece at a time: the data added is cut into chunks
// of 58315 bytes, each compressed and handed to the sink as it is done, so
// that memory holds one chunk, whatever the size of the whole.
class DictzipWriter {
 public:
  // sink takes the compressed bytes in order; false from it fails the writer.
  explicit DictzipWriter(std::function<bool(const uint8_t*, size_t)> sink);
  ~DictzipWriter();
  DictzipWriter(const DictzipWriter&) = delete;
  DictzipWriter& operator=(const DictzipWriter&) = delete;

  // False when compressing fails, the sink fails or the data grows too large
  // for the chunk table; the writer is failed from then on.
  bool add(std::string_view data);
  // Ends the stream. header is what goes before the bytes the sink took
  // (gzip's header with the chunk table), trailer what goes after them.
  bool finish(std::vector<uint8_t>& header, std::vector<uint8_t>& trailer);
  // The bytes of data added so far.
  uint64_t size() const { return size_; }

 private:
  bool compress(const uint8_t* data, size_t n, bool last);

  std::function<bool(const uint8_t*, size_t)> sink_;
  z_stream z_{};
  bool ready_ = false;           // deflate set up and nothing failed
  std::string pending_;          // the data of the chunk not yet compressed
  std::vector<uint32_t> sizes_;  // the compressed size of each chunk
  std::vector<uint8_t> buffer_;
  uLong crc_ = 0;
  uint64_t size_ = 0;
};

// data compressed as dictzip writes it: a gzip member whose header's extra
// field ("RA") lists the compressed size of each chunk of 58315 bytes, each
// chunk flushed in full so that a reader inflates it alone. No time stamp, so
// the same data gives the same bytes. False when the data is too large for
// the chunk table (about 1.9 GB).
bool dictzip_compress(std::string_view data, std::vector<uint8_t>& out);

// Writes the dictionary of the open book into dir (made when missing, in a
// folder that is there; else "DIR: why") as dir/NAME.*, NAME the last
// component of dir; the four files are put in place together, or none when
// anything fails. The entries' texts wait in a temporary file (see Spool)
// and every list of words and entries is sorted in runs of run_bytes (see
// SpoolSorter), so memory holds a few runs whatever the size of the book.
// "" or what failed.
std::string export_stardict(BookExport& book, const std::string& dir, Progress& progress,
                            size_t run_bytes = SpoolSorter::kDefaultRunBytes);

}  // namespace authoring

#endif  // DIC_AUTHORING_STARDICT_H_
