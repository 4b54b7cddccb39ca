// StarDict dictionaries, as sdcv, GoldenDict and KOReader read them: NAME.ifo
// (the description), NAME.idx (the words, sorted, each with the place and
// size of its text), NAME.dict.dz (the texts, dictzip-compressed) and NAME.syn
// (the readings, each leading to an entry of the index).
#ifndef DIC_AUTHORING_STARDICT_H_
#define DIC_AUTHORING_STARDICT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace authoring {

class BookExport;
class Progress;

// The order of StarDict's index and synonym files: ASCII letters compared
// without case, then the bytes.
bool stardict_word_before(const std::string& a, const std::string& b);

// data compressed as dictzip writes it: a gzip member whose header's extra
// field ("RA") lists the compressed size of each chunk of 58315 bytes, each
// chunk flushed in full so that a reader inflates it alone. No time stamp, so
// the same data gives the same bytes. False when the data is too large for
// the chunk table (about 1.9 GB).
bool dictzip_compress(const std::string& data, std::vector<uint8_t>& out);

// Writes the dictionary of the open book into dir (made when missing) as
// dir/NAME.*, NAME the last component of dir; the four files are put in place
// together, or none when anything fails. "" or what failed.
std::string export_stardict(BookExport& book, const std::string& dir, Progress& progress);

}  // namespace authoring

#endif  // DIC_AUTHORING_STARDICT_H_
