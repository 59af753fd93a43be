#include <cstdio>

#include "proto/version.h"

int main() {
  std::printf("[tovrik-server] version %s\n", tovrik::kVersion);
  return 0;
}
