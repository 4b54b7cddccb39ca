// MeCab through its C API, or nothing when the build did not find it. The
// library is loaded at the first analysis (dlopen), so that a run that never
// retries a word pays nothing for it, in start-up time or memory, and a dic
// built with MeCab still runs where the library is missing.
#include "platform/morphology.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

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
// nothing that one analysis leaves for the next, but one analysis at a time
// (a MeCab tagger is not safe to use from two threads at once): `lock`.
struct MorphologyState {
  mecab_t* tagger = nullptr;
  bool failed = false;  // loading or mecab_new2 failed once: not tried again this run
  const mecab_node_t* (*sparse_tonode2)(mecab_t*, const char*, size_t) = nullptr;
};
MorphologyState morphology;
std::mutex morphology_lock;

// Loads the library and starts the analyser; false when either fails.
bool start_tagger() {
  void* library = nullptr;
  for (const char* name : {"libmecab.so.2", "libmecab.so"}) {
    library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library) break;
  }
  if (!library) return false;
  auto new2 = reinterpret_cast<mecab_t* (*)(const char*)>(::dlsym(library, "mecab_new2"));
  morphology.sparse_tonode2 =
      reinterpret_cast<const mecab_node_t* (*)(mecab_t*, const char*, size_t)>(
          ::dlsym(library, "mecab_sparse_tonode2"));
  if (!new2 || !morphology.sparse_tonode2) return false;
  // The default configuration (mecabrc) names the system dictionary.
  morphology.tagger = new2("");
  return morphology.tagger != nullptr;
}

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
  if (turned_off()) return false;
  const std::lock_guard<std::mutex> hold(morphology_lock);
  if (morphology.failed) return false;
  if (!morphology.tagger && !start_tagger()) {
    morphology.failed = true;
    return false;
  }
  const std::string utf8 = sjis_to_utf8(sjis);
  if (utf8.empty()) return false;
  const mecab_node_t* node = morphology.sparse_tonode2(morphology.tagger, utf8.data(), utf8.size());
  for (; node; node = node->next) {
    if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
    Morpheme m;
    m.surface = utf8_to_sjis(std::string_view(node->surface, node->length));
    const char* feature = node->feature ? node->feature : "";
    m.part_of_speech = utf8_to_sjis(feature_field(feature, 0));
    m.subclass = utf8_to_sjis(feature_field(feature, 1));
    m.conjugation = utf8_to_sjis(feature_field(feature, 4));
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
