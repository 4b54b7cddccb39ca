// gaijishow: a gaiji font viewer; not built yet.
#include <cstdio>

int main() {
  std::fputs("gaijishow: not built yet\n", stderr);
  return 1;
}
