/* tests/headers/header_c.c: the public header compiled as C (C99, pedantic), and a short job
 * through the shared library's exports: mode, an open that drops pages, close. */
#include <stdio.h>

#include "interface/moxcv2.h"

int main(void) {
  IMGDESC page = {0};
  SUBMODEREC head = {1, 8};
  uint32_t word = 0;
  uint64_t size = 1;
  (void)page;
  (void)head;
  if (MOXC_modeset(0, 0) != 0) return 1;
  if (MOXE_getinfo(1, &word) != 0 || word != 0x80000000u) return 2;
  if (MOXC_exopen(NULL, 0, 0) != 0) return 3;
  if (MOXC_getFileSize(&size) != 0 || size != 0) return 4;
  if (MOXC_close(NULL) != 0) return 5;
  if (MOXC_close(NULL) != MOXC_ERR_STATE || MOXC_ERR_STATE != -1006) return 6;
  puts("ok");
  return 0;
}
