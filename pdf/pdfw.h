// pdf/pdfw.h: the PDF writer's context and its output primitives: the byte writer (optionally
// through a deflate stream), the formatting scratch, literal strings, stream objects from memory,
// files and producers, object numbering, cross-reference sections and the document end.
//
// Object numbers start at 1 and only grow; generation numbers are always 0. The context keeps
// the offsets of at most 2,048 objects (one cross-reference section); when that fills, the
// document so far is closed as a complete PDF and writing goes on as an incremental update whose
// sections carry /Prev and re-issue the Pages object.
#pragma once
#include <cstdint>

#include "codec/deflate.h"
#include "interface/sink.h"

inline constexpr uint32_t PDFW_SECTION_OBJECTS = 2048;
inline constexpr uint32_t PDFW_SCRATCH_BYTES = 1024;
inline constexpr int32_t PDFW_MAX_PIECE_CHARS = 1000;  // a formatted piece this long is refused
inline constexpr uint32_t PDFW_DEFLATE_BUFFER_BYTES = 256;
inline constexpr uint32_t PDFW_PAGE_BLOCK_IDS = 100;
inline constexpr uint32_t PDFW_STRING_BYTES = 128;  // Creator and Producer, NUL included

// Writer flags.
inline constexpr uint32_t PDFW_FLAG_PLAIN_TEXT = 0x1;
inline constexpr uint32_t PDFW_FLAG_HIDE_TOOLBAR = 0x2;
inline constexpr uint32_t PDFW_FLAG_HIDE_MENUBAR = 0x4;
inline constexpr uint32_t PDFW_FLAG_HIDE_WINDOWUI = 0x8;
inline constexpr uint32_t PDFW_FLAG_TEXT_UNPACKED = 0x10;
inline constexpr uint32_t PDFW_FLAG_FINISH_EACH_PAGE = 0x20;
inline constexpr uint32_t PDFW_FLAG_IMAGE_NAMES = 0x40;
inline constexpr uint32_t PDFW_FLAG_CONTENT_UNPACKED = 0x80;
inline constexpr uint32_t PDFW_FLAG_JPEG_NO_FLATE = 0x100;
inline constexpr uint32_t PDFW_FLAG_PDFA = 0x200;

// Output error codes of the writer.
inline constexpr int32_t PDFW_ERR_DEFLATE = -1;
inline constexpr int32_t PDFW_ERR_CONTEXT = -1901;
inline constexpr int32_t PDFW_ERR_MEMORY = -1902;
inline constexpr int32_t PDFW_ERR_FILE = -1903;
inline constexpr int32_t PDFW_ERR_FULL = -1904;
inline constexpr int32_t PDFW_ERR_FORMAT = -1905;
inline constexpr int32_t PDFW_ERR_TIME = -1906;
inline constexpr int32_t PDFW_ERR_NOT_NOW = -1907;
inline constexpr int32_t PDFW_ERR_BOOKKEEPING = -1908;
inline constexpr int32_t PDFW_ERR_BYTE_ORDER = -1909;
inline constexpr int32_t PDFW_ERR_MALFORMED = -1910;
inline constexpr int32_t PDFW_ERR_VERSION = -1913;
inline constexpr int32_t PDFW_ERR_PAGE_OBJECTS = -1914;
inline constexpr int32_t PDFW_ERR_NO_PAGE = -1915;
inline constexpr int32_t PDFW_ERR_MODULE_MISSING = -1916;
inline constexpr int32_t PDFW_ERR_CRYPT = -1917;

// CRYPTPARAMS (168 bytes), exchanged with the security module; see pdf/pdfw_crypt.cpp.
inline constexpr uint32_t CRYPT_PARAMS_BYTES = 168;
inline constexpr uint32_t CRYPT_CONTEXT_BYTES = 176;
inline constexpr uint32_t CRYPT_OFF_USER = 0;      // char[64]: /U out; after the start, ID text
inline constexpr uint32_t CRYPT_OFF_OWNER = 64;    // char[64]: /O out; after the start, ID text
inline constexpr uint32_t CRYPT_OFF_TIME = 128;
inline constexpr uint32_t CRYPT_OFF_MODE = 132;
inline constexpr uint32_t CRYPT_OFF_PERMS = 136;
inline constexpr uint32_t CRYPT_OFF_FILE_ID = 140;  // u8[16]
inline constexpr uint32_t CRYPT_OFF_U_LEN = 156;
inline constexpr uint32_t CRYPT_OFF_O_LEN = 160;

using PDFW_CRYPT_CREATE = int32_t (*)(void* cryptContext, void* params);
using PDFW_CRYPT_STREAM = int32_t (*)(void* cryptContext, uint32_t totalLength, const uint8_t* data,
                                      uint32_t length, uint32_t objectNumber, uint32_t generation,
                                      uint8_t* out, uint32_t outCapacity);
using PDFW_CRYPT_RELEASE = void (*)(void* cryptContext);

struct PDFW_PAGEBLOCK {
  PDFW_PAGEBLOCK* next;
  uint32_t count;
  uint32_t ids[PDFW_PAGE_BLOCK_IDS];
};

struct PDFWCTX {
  OUTSINK sink;
  ZSTREAM* activeDeflate;  // bytes of PDFW_write go through it when set
  uint8_t* deflateOut;
  uint64_t deflateOutSize;
  char scratch[PDFW_SCRATCH_BYTES];
  uint32_t infoId;
  uint32_t rootId;
  uint32_t fontsWritten;
  uint32_t fontIds[14];
  uint16_t pdfMinor;
  uint16_t sectionEntries;
  uint32_t nextObject;
  uint32_t sectionFirst;  // 0 while the first section is open
  uint32_t prevXref;
  uint32_t pageStartObject;
  uint32_t offsets[PDFW_SECTION_OBJECTS];
  uint32_t pagesId;
  uint32_t pagesWritten;
  PDFW_PAGEBLOCK pageList;
  uint32_t flags;
  uint64_t creationTime;
  uint8_t* spare;  // memory lent for the current page
  uint64_t spareSize;
  uint8_t crypt[CRYPT_PARAMS_BYTES];
  uint32_t encryptId;
  uint8_t cryptContext[CRYPT_CONTEXT_BYTES];
  void* cryptModule;
  PDFW_CRYPT_CREATE cryptCreate;
  PDFW_CRYPT_STREAM cryptStream;
  PDFW_CRYPT_RELEASE cryptRelease;
  uint8_t deflateBuffer[PDFW_DEFLATE_BUFFER_BYTES];
  char creator[PDFW_STRING_BYTES];
  char producer[PDFW_STRING_BYTES];
  uint32_t thumbnailId;  // a thumbnail waiting for the next page's /Thumb
  uint32_t started;      // the document start (header, Catalog, Info) has been written
};

// A producer writes a stream's content with PDFW_write and returns 0 or a negative code. It may
// be run twice for one stream (memory first, then directly) and must write the same bytes.
using PDFW_PRODUCER = int32_t (*)(PDFWCTX* ctx, void* arg);

// Creator and Producer are UTF-8 strings, or UTF-16LE strings when they begin with the bytes
// FF FE (the unit FEFF, which no UTF-8 text begins with); at most 127 bytes (63 units) besides
// the terminator. A string is read only up to its terminator.
struct DOCINFOREC {
  uint32_t flags;
  const char* creator;
  const char* producer;
};

// The characters of a Creator or Producer string held in at most `room` bytes.
struct PDFW_DOCCHARS {
  const uint8_t* s;
  uint32_t room;
  uint32_t pos;  // bytes taken so far (the FF FE of a UTF-16 string included)
  bool utf16;
};
void PDFW_beginDocChars(PDFW_DOCCHARS* it, const char* s, uint32_t room);
// 1 with the next character in *c; 0 at the terminator (it->pos then counts it too); -1 for text
// that is not valid in its encoding; -2 when no terminator comes within `room` bytes.
int32_t PDFW_nextDocChar(PDFW_DOCCHARS* it, uint32_t* c);

// Context.
int32_t PDFW_initContext(PDFWCTX* ctx, uint32_t flags);
void PDFW_releaseContext(PDFWCTX* ctx);
int32_t PDFW_setDocInfo(PDFWCTX* ctx, const DOCINFOREC* rec);
bool PDFW_encrypting(const PDFWCTX* ctx);
uint64_t PDFW_position(const PDFWCTX* ctx);  // document offset: earlier targets + current

// Bytes and formatted pieces.
int32_t PDFW_write(PDFWCTX* ctx, const void* data, uint32_t length);
int32_t PDFW_printf(PDFWCTX* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t PDFW_writeEscapedString(PDFWCTX* ctx, const uint8_t* bytes, int32_t length,
                                uint32_t objectNumber);
int32_t PDFW_writeStringEntry(PDFWCTX* ctx, const char* key, const uint8_t* bytes,
                              uint32_t length, uint32_t objectNumber);
int32_t PDFW_writeRawStringEntry(PDFWCTX* ctx, const char* key, const uint8_t* bytes,
                                 uint32_t length);

// Stream bodies and stream objects.
int32_t PDFW_writeStreamData(PDFWCTX* ctx, const uint8_t* data, uint32_t length,
                             uint32_t objectNumber);
int32_t PDFW_copyFileStream(PDFWCTX* ctx, const void* source, uint32_t length,
                            uint32_t sourceFlags, uint32_t offset, uint32_t objectNumber);
uint32_t PDFW_writeDataStream(PDFWCTX* ctx, const uint8_t* data, int64_t length, int32_t* status,
                              uint32_t preDeflated);
uint32_t PDFW_writeProducedStream(PDFWCTX* ctx, uint64_t sizeHint, PDFW_PRODUCER producer,
                                  void* arg, uint32_t deflate, int32_t* status);
// Steps of PDFW_writeProducedStream, for callers that drive the fall-back themselves.
// PDFW_produceToMemory answers the object number, 0 with *status < 0 on failure, or 0 with
// *status 0 and *fallback set when the stream must be produced directly.
uint32_t PDFW_produceToMemory(PDFWCTX* ctx, uint64_t sizeHint, PDFW_PRODUCER producer, void* arg,
                              uint32_t deflate, int32_t* status, bool* fallback);
int32_t PDFW_runProducer(PDFWCTX* ctx, PDFW_PRODUCER producer, void* arg, uint64_t* produced);
// 1 when the deflated form cannot be written (file target, no deflate stream): use the plain one.
int32_t PDFW_produceDeflatedStream(PDFWCTX* ctx, uint32_t n, PDFW_PRODUCER producer, void* arg);
int32_t PDFW_producePlainStream(PDFWCTX* ctx, uint32_t n, PDFW_PRODUCER producer, void* arg);
// Moves the write position back to a document offset within the current target.
int32_t PDFW_moveSink(PDFWCTX* ctx, uint64_t offset);

// Object numbers and sections.
int32_t PDFW_takeNumbers(PDFWCTX* ctx, uint32_t count, uint32_t* first);
int32_t PDFW_recordOffset(PDFWCTX* ctx, uint32_t number);
int32_t PDFW_writeLengthObject(PDFWCTX* ctx, uint32_t number, uint32_t value);
int32_t PDFW_writeXrefTrailer(PDFWCTX* ctx, uint32_t pagesId, uint64_t pagesOffset);
int32_t PDFW_finishDocument(PDFWCTX* ctx);
int32_t PDFW_addPageId(PDFWCTX* ctx, uint32_t pageId);
// End of every Page object: counts the page and checks that it took at most 2,048 numbers.
int32_t PDFW_countPage(PDFWCTX* ctx);
