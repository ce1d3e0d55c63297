// musqual: not built yet; prints its usage line.
#include <cstdio>

int main() {
  std::fputs("MUSQUAL ON|OFF\r\n", stdout);
  return 1;
}
