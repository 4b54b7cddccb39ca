// The tokens of the full-text index: every kana, kanji and other sign its
// own token, runs of Latin letters and digits one word each. Tokens are
// folded as the book's keys fold (katakana as hiragana, full-width ASCII and
// half-width katakana as their usual forms) and Latin words case-folded, so
// that a phrase matches exactly the texts that hold it in any of those forms.
#ifndef DIC_CODEC_FULLTEXT_TOKENS_H_
#define DIC_CODEC_FULLTEXT_TOKENS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace codec {

// Receives each token in turn: its folded form and the bytes of the text it
// came from, [start, end). A non-zero return stops the walk and is returned.
using TokenSink = int (*)(void* context, std::string_view token, size_t start, size_t end);

// Calls sink for each token of the UTF-8 text, in order. White space and
// control characters separate tokens and give none; bytes that are not
// valid UTF-8 separate tokens too. Returns 0, or what sink returned to stop.
int fulltext_tokens(std::string_view text, TokenSink sink, void* context);

// The folded tokens of the text, each followed by one space (for tests and
// for comparing texts token by token).
std::string fulltext_token_string(std::string_view text);

// The character a character folds to, as the tokens fold it (katakana to
// hiragana, full-width ASCII to ASCII, Latin capitals to small letters).
// Half-width katakana fold to hiragana, but the voiced marks that follow them
// are joined only by fulltext_tokens.
char32_t fulltext_fold(char32_t ch);

// True for the characters of a Latin word token (letters and digits, after
// folding).
bool is_fulltext_word_char(char32_t folded);

}  // namespace codec

#endif  // DIC_CODEC_FULLTEXT_TOKENS_H_
