// MeCab through its C API, or nothing when the build did not find it.
#include "platform/morphology.h"

#include <cstdlib>
#include <cstring>

#include "platform/charset.h"

#ifdef DIC_HAVE_MECAB
#include <mecab.h>
#endif

namespace platform {

#ifdef DIC_HAVE_MECAB
namespace {

bool turned_off() {
  const char* v = std::getenv("DICMECAB");
  return v && std::strcmp(v, "off") == 0;
}

// The analyser, started at the first analysis and kept for the run: it holds
// nothing that one analysis leaves for the next.
struct MorphologyState {
  mecab_t* tagger = nullptr;
  bool failed = false;  // mecab_new2 failed once: not tried again this run
};
MorphologyState morphology;

// The n-th comma-separated field of a MeCab feature string, or empty.
std::string feature_field(const char* feature, int n) {
  const char* p = feature;
  for (int i = 0; i < n; ++i) {
    p = std::strchr(p, ',');
    if (!p) return "";
    ++p;
  }
  const char* end = std::strchr(p, ',');
  return end ? std::string(p, end) : std::string(p);
}

}  // namespace
#endif

bool morphology_built_in() {
#ifdef DIC_HAVE_MECAB
  return true;
#else
  return false;
#endif
}

bool analyse_morphemes(const std::string& sjis, std::vector<Morpheme>* out) {
  out->clear();
#ifdef DIC_HAVE_MECAB
  if (turned_off() || morphology.failed) return false;
  if (!morphology.tagger) {
    // The default configuration (mecabrc) names the system dictionary.
    morphology.tagger = mecab_new2("");
    if (!morphology.tagger) {
      morphology.failed = true;
      return false;
    }
  }
  const std::string utf8 = sjis_to_utf8(sjis);
  if (utf8.empty()) return false;
  const mecab_node_t* node = mecab_sparse_tonode2(morphology.tagger, utf8.data(), utf8.size());
  for (; node; node = node->next) {
    if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
    Morpheme m;
    m.surface = utf8_to_sjis(std::string_view(node->surface, node->length));
    const char* feature = node->feature ? node->feature : "";
    m.part_of_speech = utf8_to_sjis(feature_field(feature, 0));
    m.subclass = utf8_to_sjis(feature_field(feature, 1));
    // Field 7 of the IPA dictionary's features is the base form; "*" where
    // the word is unknown.
    const std::string base = feature_field(feature, 6);
    m.base_form = base.empty() || base == "*" ? m.surface : utf8_to_sjis(base);
    out->push_back(std::move(m));
  }
  return !out->empty();
#else
  (void)sjis;
  return false;
#endif
}

}  // namespace platform
