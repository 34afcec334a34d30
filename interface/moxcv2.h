/* interface/moxcv2.h: the public interface of libmoxcv2, the page-conversion library.
 * A host sets a mode, opens an output (PDF, stored-page "mox" file or text), adds pages and
 * closes; beside the job it may call the page tools. Every function returns a signed 32-bit
 * status: 0 success, negative an error, positive a warning after which the work was done.
 * Compiles as C and as C++. All records are little-endian and packed as their offsets say. */
#ifndef MOXCV2_H
#define MOXCV2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MOXCV2_API __attribute__((visibility("default")))
#else
#define MOXCV2_API
#endif

/* Status codes. Output errors (-1901 to -1917) reach the host as they are only under open
 * option 0x8; otherwise they close the output and become -1001, -1003 or -1007. */
#define MOXC_OK 0
/* Warnings: the work was done. */
#define MOXC_WARN_SKEW_NOT_MEASURED 101   /* the page was not deskewed */
#define MOXC_WARN_SKEW_NO_CONTENT 102     /* too little content, or turned by over 10 degrees */
#define MOXC_WARN_DIRECTION_UNKNOWN 103   /* the page direction was not determined */
#define MOXC_WARN_DETECTION_FAILED 104    /* detection failed; the fixed turn was used */
#define MOXC_WARN_LANGUAGE 1001           /* OCR or direction asked for without a usable language */
#define MOXC_WARN_SETTING 1002            /* settings record unrecognised, malformed or refused */
#define MOXC_WARN_NO_TEXT 1003            /* text output or side text file got no text */
/* OCR was asked; the page was written without its text, or with only the text of the regions
 * the engine read (it failed on others) */
#define MOXC_WARN_PAGE_WITHOUT_TEXT 1004
/* Page and image errors. */
/* Page tools only (MOXD_spdetect, MOXD_spcreateDAOF, MOXE_spcreateDAOF, MOXD_execOCR), passed on
 * as it came: detection without a direction recogniser bound (or whose deskew of its working
 * copy failed), or an OCR engine's own negative answer (-1 here; an engine may give another). */
#define MOXC_ERR_MODULE_ANSWER (-1)
#define MOXC_ERR_MEMORY (-100)
#define MOXC_ERR_NO_ROOM (-101)           /* no room in a caller's buffer */
#define MOXC_ERR_JPEG (-102)              /* the JPEG codec failed on the page */
#define MOXC_ERR_JPEG_WRITE (-103)
#define MOXC_ERR_ARGUMENT (-104)
#define MOXC_ERR_OCR (-105)
#define MOXC_ERR_OCR2_START (-106)        /* the second OCR engine did not start */
#define MOXC_ERR_UNEQUAL_DPI (-109)       /* detection needs equal x and y resolutions */
#define MOXC_ERR_DIRECTION (-110)         /* the direction recogniser failed */
#define MOXC_ERR_UNREADABLE (-111)        /* data not readable */
#define MOXC_ERR_ROTATION (-112)          /* rotation refused, or too many parts */
#define MOXC_ERR_FORMAT (-113)            /* unsupported image format */
#define MOXC_ERR_NO_REGIONS (-114)
#define MOXC_ERR_PAGE_RECORD (-115)       /* malformed page record or stored-page file */
/* Job errors. */
#define MOXC_ERR_STORED_OUTPUT (-1001)    /* the stored-page output failed */
#define MOXC_ERR_PAGE_BUFFER (-1002)      /* no memory for the page buffer */
#define MOXC_ERR_PDF_OUTPUT (-1003)       /* the PDF output failed */
#define MOXC_ERR_DICTIONARY (-1004)       /* an OCR dictionary or language model could not be read */
#define MOXC_ERR_LAYOUT (-1005)           /* layout analysis failed, or unequal resolutions */
#define MOXC_ERR_STATE (-1006)            /* not allowed in the current state */
#define MOXC_ERR_TEXT_OUTPUT (-1007)      /* the text output or the side text file failed */
#define MOXC_ERR_MODULE (-1008)           /* a run-time module or one of its entries is missing */
/* Output errors. */
#define MOXC_ERR_OUT_CONTEXT (-1901)      /* no output context, argument or target */
#define MOXC_ERR_OUT_MEMORY (-1902)
#define MOXC_ERR_OUT_FILE (-1903)         /* file open, read, write or seek failed */
#define MOXC_ERR_OUT_MEMORY_FULL (-1904)  /* the memory target is full */
#define MOXC_ERR_OUT_TOO_LONG (-1905)     /* too long: a piece, a section, Creator or Producer */
#define MOXC_ERR_OUT_TIME (-1906)         /* no local time for the PDF dates */
#define MOXC_ERR_OUT_NOT_NOW (-1907)      /* not allowed now (target set, thumbnail waiting) */
#define MOXC_ERR_OUT_BOOKKEEPING (-1908)  /* inconsistent bookkeeping, malformed item or text */
#define MOXC_ERR_OUT_BYTE_ORDER (-1909)   /* page record in the wrong byte order */
#define MOXC_ERR_OUT_MALFORMED (-1910)    /* malformed page record or unsupported image */
#define MOXC_ERR_OUT_TOO_LARGE (-1911)    /* more than 2^31 - 1 bytes in one output */
#define MOXC_ERR_OUT_VERSION (-1913)      /* PDF version conflict */
#define MOXC_ERR_OUT_OBJECTS (-1914)      /* one page needs more than 2,048 objects */
#define MOXC_ERR_OUT_NO_PAGE (-1915)      /* document without a page */
#define MOXC_ERR_OUT_NO_SECURITY (-1916)  /* the security module is missing */
#define MOXC_ERR_OUT_SECURITY (-1917)     /* the security module refused or failed */

/* UTF-16 code unit for "wide" names (never wchar_t, which is 32-bit on Linux). */
typedef uint16_t moxc_wchar;

/* Image formats of IMGDESC.format. */
#define MOXC_FMT_BILEVEL 33u      /* 1 bit per pixel, 1 = black, leftmost pixel in the MSB */
#define MOXC_FMT_GREY 8u
#define MOXC_FMT_COLOUR 136u      /* bytes blue, green, red */
#define MOXC_FMT_PALETTE4 452u
#define MOXC_FMT_PALETTE8 456u
#define MOXC_FMT_COLOUR_RGB1 0x10088u /* colour variants taken by the JPEG encoder */
#define MOXC_FMT_COLOUR_RGB2 0x20088u

/* The image descriptor of the whole library (48 bytes).
 *  0 u64 pixels, 8 i32 stride, 12 u32 width, 16 u32 height, 20 u32 x dpi, 24 u32 y dpi,
 *  28 u32 format, 32 u32 palette colours (0 = 2^bits), 40 u64 palette (4 bytes a colour: B,G,R,0) */
typedef struct IMGDESC {
  void* pixels;
  int32_t stride;
  uint32_t width;
  uint32_t height;
  uint32_t xdpi;
  uint32_t ydpi;
  uint32_t format;
  uint32_t paletteColours;
  uint32_t reserved36;
  void* palette;
} IMGDESC;

/* Page record of MOXC_make (32 bytes); kind 1 one bit, 2 grey, 3 colour. */
typedef struct MAKEREC {
  void* pixels;
  uint32_t stride;
  uint32_t width;
  uint32_t height;
  uint32_t dpi;
  uint32_t kind;
  uint32_t reserved28;
} MAKEREC;

/* Page record of MOXC_exmake (48 bytes); bits per pixel 1, 4, 8 or 24. */
typedef struct EXMAKEREC {
  void* pixels;
  uint32_t stride;
  uint32_t width;
  uint32_t height;
  uint32_t dpi;
  uint32_t bitsPerPixel;
  uint32_t paletteColours;
  uint32_t marker;
  uint32_t reserved36;
  void* palette;
} EXMAKEREC;

/* Head of every settings record of MOXC_submodeset: version 1 and the size the code requires;
 * the fields of each code follow at offset 4 (see the README). */
typedef struct SUBMODEREC {
  uint16_t version;
  uint16_t size;
} SUBMODEREC;

/* The DAOF (document-analysis output) is a byte buffer; see the README for its layout. */
typedef struct DAOF DAOF;

/* Conversion job. */
MOXCV2_API int32_t MOXC_changepath(const char* folder);
MOXCV2_API int32_t MOXC_changepath_wc(const moxc_wchar* folder);
MOXCV2_API int32_t MOXC_modeset(uint32_t type, uint32_t languages);
MOXCV2_API int32_t MOXC_exmodeset(uint32_t type, uint32_t languages, uint32_t selector);
MOXCV2_API int32_t MOXC_submodeset(uint32_t code, SUBMODEREC* record);
MOXCV2_API int32_t MOXC_setMOXTYPE(uint32_t type);
MOXCV2_API int32_t MOXC_open(const void* path);
MOXCV2_API int32_t MOXC_exopen(const void* path, uint32_t options, uint32_t flags);
MOXCV2_API int32_t MOXC_changeoption(uint32_t options);
MOXCV2_API int32_t MOXC_setoutputfile(const void* path);
MOXCV2_API int32_t MOXC_setoutputmem(void* buffer, uint64_t capacity);
MOXCV2_API int32_t MOXC_termoutput(uint64_t* written, uint32_t flags);
MOXCV2_API int32_t MOXC_spmake(IMGDESC* page);
MOXCV2_API int32_t MOXC_make(MAKEREC* record, const uint32_t* rect);
MOXCV2_API int32_t MOXC_exmake(EXMAKEREC* record);
MOXCV2_API int32_t MOXC_addimage(const char* path);
MOXCV2_API int32_t MOXC_addJPEGstream(const void* data, uint64_t length);
/* The close (like settings code 151 when it replaces the side text file) also answers for the
 * side text file: -1007 (with option 0x8 the output code) when text was lost, 1003 when it got
 * none; a failure of the output itself comes first. */
MOXCV2_API int32_t MOXC_close(void* reserved);
MOXCV2_API int32_t MOXC_exclose(uint64_t* size);
MOXCV2_API int32_t MOXC_getFileSize(uint64_t* size);
MOXCV2_API int32_t MOXC_PDFpassword(uint32_t mode, uint32_t permissions, const char* password1,
                                    const char* password2);
MOXCV2_API int32_t MOXC_PDFcreator(const void* creator, const void* producer);
MOXCV2_API int32_t MOXC_PDFthumbnail(const void* data, uint64_t length, uint32_t width,
                                     uint32_t height, uint32_t colour, uint32_t jpeg);
MOXCV2_API int32_t MOXC_PDFcheckCryptoAPI(void);

/* Page tools. */
MOXCV2_API int32_t MOXE_getinfo(uint32_t which, uint32_t* out);
MOXCV2_API int32_t MOXD_spdetect(IMGDESC* image, uint32_t* turn, double* angle);
MOXCV2_API int32_t MOXF_spcorrect(IMGDESC* source, IMGDESC* result, uint32_t turn, double angle);
MOXCV2_API int32_t MOXF_spcorrectNF(IMGDESC* source, IMGDESC* result, uint32_t turn, double angle);
MOXCV2_API int32_t MOXF_spfreeimage(IMGDESC* image);
MOXCV2_API int32_t MOXD_spcreateDAOF(IMGDESC* image, const uint32_t* rect, DAOF* daof,
                                     uint64_t size);
MOXCV2_API int32_t MOXE_spcreateDAOF(IMGDESC* image, DAOF* daof, uint64_t size, uint32_t* turn,
                                     double* angle, uint32_t flags);
MOXCV2_API int32_t MOXD_execOCR(IMGDESC* image, const uint16_t rect[4], DAOF* daof, uint64_t size,
                                int32_t direction);
MOXCV2_API int32_t MOXF_spJPEGencode(IMGDESC* image, const char* path, uint32_t quality,
                                     const char* comment);
MOXCV2_API int32_t MOXF_spJPEGdecode(const char* path, uint64_t offset, IMGDESC* image);

/* Text streams from a DAOF. */
MOXCV2_API int32_t PDF_DAOFtoTextStream(DAOF* daof, uint8_t* buffer, uint64_t* size,
                                        uint32_t version, uint32_t rotation, uint32_t flags,
                                        uint32_t* fontMask);
MOXCV2_API int32_t PDF_DAOFtoPlaneTextStream(DAOF* daof, uint8_t* buffer, uint64_t* size);

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(IMGDESC) == 48, "IMGDESC is 48 bytes");
static_assert(offsetof(IMGDESC, stride) == 8 && offsetof(IMGDESC, format) == 28 &&
                  offsetof(IMGDESC, paletteColours) == 32 && offsetof(IMGDESC, palette) == 40,
              "IMGDESC offsets");
static_assert(sizeof(MAKEREC) == 32 && offsetof(MAKEREC, kind) == 24, "MAKEREC layout");
static_assert(sizeof(EXMAKEREC) == 48 && offsetof(EXMAKEREC, marker) == 32 &&
                  offsetof(EXMAKEREC, palette) == 40,
              "EXMAKEREC layout");
static_assert(sizeof(SUBMODEREC) == 4, "SUBMODEREC head");
#else
_Static_assert(sizeof(IMGDESC) == 48, "IMGDESC is 48 bytes");
_Static_assert(sizeof(MAKEREC) == 32, "MAKEREC is 32 bytes");
_Static_assert(sizeof(EXMAKEREC) == 48, "EXMAKEREC is 48 bytes");
#endif

#endif /* MOXCV2_H */
