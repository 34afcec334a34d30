// examples/moxconv/moxconv.cpp: a small host that drives libmoxcv2 through its C exports.
#include <cstdio>

#include "interface/moxcv2.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: moxconv PAGE... -o OUTPUT\n");
    return 2;
  }
  (void)argv;
  return 0;
}
