// Keeps the font tools' library non-empty until its modules exist.
namespace fonttools {
int font_library_anchor = 0;
}
