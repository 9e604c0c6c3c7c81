// readloop FILE: only reads FILE in blocks of 65519 bytes, the floor that
// any search in such blocks stands on.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  std::vector<char> buf(65519);
  unsigned long long total = 0;
  ssize_t n;
  while ((n = read(fd, buf.data(), buf.size())) > 0) total += static_cast<unsigned long long>(n);
  std::printf("%llu\n", total);
  return 0;
}
