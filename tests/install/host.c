/* tests/install/host.c: a host built against the installed tree only: it finds the modules
 * folder the package names, checks the security module, and writes an encrypted one-page PDF. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <moxcv2.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  uint8_t pixels[64 * 32];
  memset(pixels, 0xC0, sizeof pixels);
  IMGDESC page = {0};
  page.pixels = pixels;
  page.stride = 64;
  page.width = 64;
  page.height = 32;
  page.xdpi = page.ydpi = 72;
  page.format = MOXC_FMT_GREY;
  int32_t rc;
  if ((rc = MOXC_changepath(argv[1])) != MOXC_OK) return printf("changepath %d\n", rc), 1;
  if ((rc = MOXC_PDFcheckCryptoAPI()) != MOXC_OK) return printf("crypto %d\n", rc), 1;
  if ((rc = MOXC_modeset(0, 0)) != MOXC_OK) return printf("modeset %d\n", rc), 1;
  if ((rc = MOXC_exopen(argv[2], 0, 0)) != MOXC_OK) return printf("open %d\n", rc), 1;
  if ((rc = MOXC_PDFpassword(2, 0xFFFFFFFCu, "owner", "user")) != MOXC_OK)
    return printf("password %d\n", rc), 1;
  if ((rc = MOXC_spmake(&page)) != MOXC_OK) return printf("page %d\n", rc), 1;
  if ((rc = MOXC_close(NULL)) != MOXC_OK) return printf("close %d\n", rc), 1;
  puts("host ok");
  return 0;
}
