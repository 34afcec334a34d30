// codec/jpeg_ctx.h: the JPEG codec handle shared by encoder and decoder: identification words,
// stage slots, frame and table state, component records and the byte stream with its 64 KB buffer.
// Every encoder (jpeg_enc_*) and decoder (jpeg_dec_*) stage works on a JPG_CTX.
//
// Functions (jpeg_ctx.cpp): JPG_createContext, JPG_checkHandle, JPG_destroyContext, JPG_setCpuMask,
// JPG_cpuFeatures, JPG_alloc/realloc/free, JPG_ctxAlloc/ctxFree, JPG_compareText.
// Functions (jpeg_stream.cpp): JPG_openReadStream, JPG_openWriteStream, JPG_readStream,
// JPG_seekStream, JPG_writeStream, JPG_closeStream.
#pragma once
#include <cstddef>
#include <cstdint>

// Status values of the codec (0 is success).
inline constexpr uint32_t JPG_OK = 0;
inline constexpr uint32_t JPG_E_FAIL = 0xC0000000;
inline constexpr uint32_t JPG_E_MEMORY = 0xC0000008;
inline constexpr uint32_t JPG_E_HANDLE = 0xC0000009;
inline constexpr uint32_t JPG_E_SEEK = 0xC0000019;
inline constexpr uint32_t JPG_E_WRITE = 0xC000001D;
inline constexpr uint32_t JPG_E_MARKER_STREAM = 0xC000001E;
inline constexpr uint32_t JPG_E_RANGE = 0xC0000057;
inline constexpr uint32_t JPG_E_UNSUPPORTED = 0xC00000FE;
inline constexpr uint32_t JPG_E_BAD_DATA = 0xC0000109;
inline constexpr uint32_t JPG_E_OPEN = 0xC0000301;
inline constexpr uint32_t JPG_E_END = 0xC0000302;
inline constexpr uint32_t JPG_E_NO_DC_CODE = 0x80001801;
inline constexpr uint32_t JPG_E_NO_AC_CODE = 0x80001802;
inline constexpr uint32_t JPG_E_SEGMENT_LENGTH = 0x80001881;
inline constexpr uint32_t JPG_E_ZERO_SAMPLING = 0x800018C0;
inline constexpr uint32_t JPG_E_STREAM = 0xFFFFFFFF;

// Identification words of a live handle.
inline constexpr uint32_t JPG_MAGIC = 0x4A504547;        // "GEPJ" in memory
inline constexpr uint32_t JPG_STRUCT_WORD = 70112;       // size word the handle check expects
inline constexpr uint32_t JPG_VERSION_WORD = 0x61070004;

// Flags word bits.
inline constexpr uint32_t JPG_FLAG_COLOUR_TRANSFORM = 0x200000;
inline constexpr uint32_t JPG_FLAG_ADOBE = 0x400000;
inline constexpr uint32_t JPG_FLAG_JFIF = 0x800000;
inline constexpr uint32_t JPG_FLAG_SCAN_BY_SCAN = 0x1000000;
inline constexpr uint32_t JPG_FLAG_ENCODER = 0x8000000;
inline constexpr uint32_t JPG_FLAG_DECODER = 0x10000000;
inline constexpr uint32_t JPG_FLAG_WALKED = 0x40000000;
inline constexpr uint32_t JPG_FLAG_RGB_NO_TRANSFORM = 0x80000000;

// Processor feature mask: the bits the stage choices consult. The AVX2 forms are taken only
// where SSE2 is allowed too, so a mask without SSE2 gives the scalar forms throughout.
inline constexpr uint32_t JPG_CPU_SSE2 = 4;
inline constexpr uint32_t JPG_CPU_AVX2 = 8;
inline bool JPG_hasAvx2(uint32_t cpuMask) { return (cpuMask & (JPG_CPU_SSE2 | JPG_CPU_AVX2)) == (JPG_CPU_SSE2 | JPG_CPU_AVX2); }

// One row of a stage table: the stage for a key, in its scalar form and (when there is one) its
// SSE2 form. The choice is made once per image from the CPU mask.
template <typename Fn>
struct JPG_STAGE_ENTRY {
  uint32_t key;
  Fn scalar;
  Fn sse2;
};

// The stage of `key`: the SSE2 form when the processor has SSE2 and the row has one, else the
// scalar form; `missing` when no row has the key.
template <typename Fn, size_t N>
Fn JPG_selectStage(const JPG_STAGE_ENTRY<Fn> (&table)[N], uint32_t key, uint32_t cpuMask,
                   Fn missing = nullptr) {
  for (const JPG_STAGE_ENTRY<Fn>& e : table)
    if (e.key == key) return (cpuMask & JPG_CPU_SSE2) && e.sse2 ? e.sse2 : e.scalar;
  return missing;
}
inline constexpr uint32_t JPG_CPU_ALL = 0xFFFFFFFF;

// Stream flags and end states.
inline constexpr uint32_t JPG_STREAM_READ = 2;
inline constexpr uint32_t JPG_STREAM_WRITE = 4;
inline constexpr uint32_t JPG_STREAM_MEMORY = 16;
inline constexpr uint32_t JPG_END_WRITE_FAILED = 2;
inline constexpr uint32_t JPG_END_OPEN_FAILED = 3;

inline constexpr uint32_t JPG_STREAM_BUFFER_BYTES = 65536;
inline constexpr uint64_t JPG_GROWTH_STEP_BYTES = 0x10000;

// The byte stream over a file window or a memory buffer. Offsets and sizes are 64-bit.
struct JPG_STREAM {
  uint8_t* cursor;        // memory read: next byte; memory write: the result buffer
  uint64_t dataSize;      // memory read: bytes in the source; memory write: bytes written
  uint32_t bitBuffer;     // decoder: input bits, left-aligned; encoder: pending bits, low end
  const uint8_t* base;    // memory read: start of the source
  uint64_t position;      // memory read: bytes consumed; memory write: growth step
  uint64_t startOffset;   // file window start
  uint64_t endOffset;     // file window end (file size, or start + length)
  uint64_t bytesRead;     // decoder: bytes brought into the buffer
  int file;               // descriptor, or -1
  uint64_t capacity;      // memory write: bytes allocated for the result
  uint32_t bufferFill;    // decoder: bytes in the buffer
  int32_t bitCount;       // decoder: valid bits; encoder: free bits (32 when empty)
  uint32_t streamFlags;   // JPG_STREAM_*
  uint32_t bufferPos;     // read: next byte of the buffer; write: bytes in the buffer
  uint32_t endState;      // read: 0, 1, 2; write: 0 ok, 2 write failed; 3 open failed
  char16_t* path;         // heap copy of the UTF-16 name, any length, or null
  uint32_t fillCount;     // decoder: 0xFF fill bytes supplied past the end of the data
  uint32_t plainEnd;      // decoder: the buffer holds no 0xFF from the read position up to here (0: unknown)
  alignas(16) uint8_t buffer[JPG_STREAM_BUFFER_BYTES];
};

// One code of a Huffman table, built from DHT-style counts.
struct JPG_HUFFCODE {
  uint32_t code;
  uint16_t symbol;
  uint16_t length;  // 0 ends the list
};

// One level of a decoder lookup (filled by the decoder's table builder).
struct JPG_LOOKUP {
  uint32_t* entries;
  uint16_t mask;
  uint16_t shift;
  uint32_t count;
  uint32_t limit;
};

// Encoder code table entries.
struct JPE_DCCODE {
  uint32_t length;  // code length + size bits
  uint32_t bits;    // code << size | additional bits
};
struct JPE_ACCODE {
  uint32_t code;    // code << size
  uint16_t symbol;
  uint16_t length;  // code length + size
};

inline constexpr int JPE_DC_LOOKUP_ENTRIES = 4095;  // differences -2047..2047

// A Huffman table slot. Its address is stable for the handle's life: components refer to slots,
// never to the arrays inside them, so a table redefined mid-image cannot leave a stale pointer.
struct JPG_HUFFTABLE {
  JPG_HUFFCODE* codes;
  uint32_t codeCount;
  uint32_t maxLength;
  JPG_LOOKUP levels[3];  // dec: levels[0] is the first-level lookup; null until defined
  // dec: codes longer than the first level, by length (T.81 F.2.2.3).
  int32_t maxCode[18];
  int32_t valOffset[18];
  uint8_t symbols[256];
  uint32_t largestSymbol;  // a table with a symbol above 15 cannot serve as a DC table
  JPE_DCCODE* dcCodes;  // encoder DC lookup (JPE_DC_LOOKUP_ENTRIES)
  JPE_ACCODE* acCodes;  // encoder AC code table (256)
};

// Component record, frame order.
struct JPG_COMPONENT {
  const JPE_ACCODE* acCodes;   // enc: AC code table of its selector
  const JPE_DCCODE* dcCodes;   // enc: entry of difference 0 of its DC lookup
  const JPG_HUFFTABLE* acTable;  // dec: AC slot the current scan selects
  const JPG_HUFFTABLE* dcTable;  // dec: DC slot the current scan selects
  uint32_t blocksInMcu;
  int32_t dcPredictor;
  const uint32_t* quantTable;
  uint8_t id;
  uint8_t sampling;  // H << 4 | V
  uint8_t quantIndex;
  uint8_t dcIndex;
  uint8_t acIndex;
};

// Image strip handed to the line functions (48 bytes; the codec reads the first seven fields).
struct JPG_IMAGE {
  uint32_t width;
  uint32_t lines;
  uint32_t stride;
  uint32_t bitsPerPixel;
  int32_t components;
  uint32_t bitsPerComponent;
  uint8_t* pixels;
  uint32_t bufferSize;
  uint32_t reserved[3];
};
static_assert(sizeof(JPG_IMAGE) == 48);

struct JPG_CTX;
struct JPE_SAMPLES;
typedef uint32_t (*JPG_MCU_STAGE)(JPG_CTX*);
typedef uint32_t (*JPE_INPUT_STAGE)(JPE_SAMPLES*, uint32_t x, uint32_t y);
typedef void (*JPG_GENERIC_STAGE)(JPG_CTX*);

// Quantisation divisors of one table prepared for the SSE2 quantiser, natural order.
struct JPE_QUANTSIMD {
  alignas(16) uint16_t half[64];     // divisor / 2
  alignas(16) uint16_t recip[64];    // multiplier of the first high product
  alignas(16) uint16_t post[64];     // power of two of the second high product
};

struct JPG_CTX {
  uint32_t magic;
  uint32_t structSize;
  uint32_t version;
  // Stage slots, in slot order.
  JPG_GENERIC_STAGE upsample;
  JPG_GENERIC_STAGE upsampleScaled;
  void* writeColour;
  void* writeColourScaled;
  JPG_MCU_STAGE decodeMcu;
  JPG_MCU_STAGE decodeMcuScaled;
  JPG_MCU_STAGE idctMcu;
  JPG_MCU_STAGE stage771;
  void* emptySlot1;
  JPG_MCU_STAGE encodeMcu;
  JPG_MCU_STAGE encodeStage771;
  JPE_INPUT_STAGE fetchInput;
  void* emptySlot2;
  uint32_t cpuMask;
  uint32_t currentMarker;
  uint32_t frameMarker;
  uint32_t restartInterval;
  uint32_t samplingPacked;
  uint32_t flags;
  uint32_t linesRead;
  uint32_t segmentLength;
  uint32_t segmentUsed;
  uint32_t height;
  uint32_t width;
  uint32_t precision;
  uint32_t components;
  int32_t quality;
  int32_t scaleState;
  uint64_t scanDataOffset;
  uint32_t smoothing;
  int16_t* mcuCoefficients;
  uint8_t huffmanSpecs[4][273];
  JPG_HUFFTABLE dcTables[4];
  JPG_HUFFTABLE acTables[4];
  uint32_t quantTableCount;
  uint32_t quantPrecision;
  alignas(16) uint32_t quantTables[4][64];
  JPE_QUANTSIMD quantSimd[2];
  // Decoder table and MCU state; the encoder fills maxH .. mcuRows.
  uint32_t tablesSinceScan;
  uint32_t totalMcus;
  uint32_t mcusLeft;
  uint32_t maxH;
  uint32_t maxV;
  uint32_t maxHV;
  uint32_t blocksPerMcu;
  uint32_t planeBlocks;
  uint32_t mcuWidth;
  uint32_t mcuHeight;
  uint32_t scanBlockOffset;
  uint32_t mcusPerRow;
  uint32_t mcuRows;
  int32_t eobRun;
  uint32_t scanCount;
  int16_t* mcuBlocks;
  int16_t* nextMcuBlocks;
  int16_t* coefCursor;
  int16_t* coefBuffer;
  int16_t* rowBlocks;  // dec: a row of one-block MCUs, for frames of such MCUs read line by line
  uint64_t* nonzeroMasks;  // dec: a mask per coefficient-buffer block, bit k: zigzag position k is not 0
  int16_t* planes;
  int16_t** planePointers;
  uint32_t* planeIndex;
  void* blockMemory;
  uint32_t (*decodeBlock)(JPG_CTX*, int16_t*, JPG_COMPONENT*);
  uint32_t encoderFailure;  // enc: the status of a failed JPE_writeLines, kept
  alignas(16) uint16_t dequant[4][64];  // dec: each component's divisors, natural order (low 16 bits)
  JPG_COMPONENT comps[4];
  uint32_t restartCount;
  uint8_t headerScratch[14];
  JPG_STREAM stream;
  uint8_t adobeTransform;
  uint8_t scanComponents;
  uint8_t scanFirstId;
  uint8_t spectralStart;
  uint8_t spectralEnd;
  uint8_t approxHigh;
  uint8_t approxLow;
  uint8_t scanIds[4];
  // dec: the frame is decoded scan by scan through coefBuffer (progressive frames, and
  // sequential ones whose first scan leaves components out).
  uint8_t bufferedScans;
  // dec: a sequential frame whose first scan covers every component: it has no second scan.
  uint8_t singleScan;
};

JPG_CTX* JPG_createContext(const char16_t* name);
JPG_CTX* JPG_checkHandle(const void* handle);
uint32_t JPG_destroyContext(JPG_CTX* ctx);
void JPG_setCpuMask(JPG_CTX* ctx, uint32_t allowed);
uint32_t JPG_cpuFeatures();

void* JPG_alloc(size_t size);
void* JPG_realloc(void* p, size_t size);
uint32_t JPG_free(void* p);
void* JPG_ctxAlloc(JPG_CTX* ctx, size_t size);
uint32_t JPG_ctxFree(JPG_CTX* ctx, void* p);

uint32_t JPG_openReadStream(JPG_STREAM* s);
uint32_t JPG_openWriteStream(JPG_STREAM* s);
int64_t JPG_readStream(JPG_STREAM* s, void* buffer, uint64_t n);
uint64_t JPG_seekStream(JPG_STREAM* s, uint64_t offset);
inline constexpr uint64_t JPG_SEEK_FAILED = ~0ull;
int64_t JPG_writeStream(JPG_STREAM* s, const void* data, uint64_t n);
uint32_t JPG_closeStream(JPG_STREAM* s);

int JPG_compareText(const char* a, const char* b);

// Code-list builder of a Huffman table (the decoder's lookups are added by its table builder).
uint32_t JPD_defineHuffmanTable(JPG_CTX* ctx, uint32_t classAndId, const uint8_t counts[16],
                                const uint8_t* symbols, uint32_t symbolCount);
void JPG_releaseHuffmanTable(JPG_HUFFTABLE* t);

// The decoder's stage choice under an allowed-features mask (jpeg_dec_markers.cpp).
void JPD_setCpuMask(JPG_CTX* ctx, uint32_t mask);
