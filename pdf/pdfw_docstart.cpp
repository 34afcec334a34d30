// pdf/pdfw_docstart.cpp: the start of a PDF document (version, header, file identifier or the
// Encrypt dictionary, Info, the PDF/A-1b output intent and XMP metadata, Catalog) and the text
// helpers they use. The first page or thumbnail starts the document; nothing else comes before.
//
// Creator and Producer are UTF-8, or UTF-16LE when they begin with FF FE (their characters are
// walked by PDFW_nextDocChar). Info carries ASCII as it is and any other text as FE FF and
// UTF-16BE; the XMP carries UTF-8. Control characters other than tab, LF and CR are left out of
// both, so that the two stay equal as PDF/A requires.
#include <cstring>
#include <ctime>

#include "pdf/ccv.h"
#include "pdf/pdfw.h"
#include "pdf/pdfw_doc.h"
#include "pdf/srgb_icc.inc"
#include "platform/le.h"
#include "platform/ptime.h"

namespace {

// Process-wide tag of the file identifier: "moxc", 'p', 'd' and two bytes drawn once.
uint8_t g_idTag[8];
bool g_idTagMade = false;

// The tag is made on first use and then kept, so all identifiers of one process share it. The two
// drawn bytes come from the upper half of the seed, since the low bits of such a generator repeat
// after short periods.
const uint8_t* idTag() {
  if (!g_idTagMade) {
    uint32_t seed = static_cast<uint32_t>(PF_now()) ^ static_cast<uint32_t>(PF_cycleCounter());
    seed = seed * 1103515245u + 12345u;  // one draw of a linear congruential generator
    std::memcpy(g_idTag, "moxcpd", 6);
    g_idTag[6] = static_cast<uint8_t>(seed >> 16);
    g_idTag[7] = static_cast<uint8_t>(seed >> 24);
    g_idTagMade = true;
  }
  return g_idTag;
}

// DEL (127) passes this test; PDFW_writeXmlText later turns it into a character reference.
bool keepChar(uint32_t c) { return c >= 32 || c == 9 || c == 10 || c == 13; }

// The sign is the reverse of gmtoff: two hours ahead of universal time (7200 s) gives -120.
// Callers therefore print '+' for a negative offset.
int32_t dateParts(uint64_t t, struct tm* tm, int32_t* offsetMinutes) {
  long gmtoff = 0;
  if (!PF_localTime(static_cast<int64_t>(t), tm, &gmtoff)) return PDFW_ERR_TIME;
  // Negative when local time is ahead of universal time.
  *offsetMinutes = static_cast<int32_t>(-gmtoff / 60);
  return 0;
}

// The characters of a field that both Info and the XMP carry. False for a malformed field, which
// the setter never stores.
bool fieldChars(const char* field, uint32_t* chars, uint32_t* count, bool* ascii) {
  // At most PDFW_STRING_BYTES bytes are read and the terminator is one of them, so the callers'
  // arrays of that many characters cannot overflow. A field stored as UTF-16 never counts as
  // ASCII, even when all its characters are below 0x80.
  PDFW_DOCCHARS it;
  PDFW_beginDocChars(&it, field, PDFW_STRING_BYTES);
  *count = 0;
  *ascii = !it.utf16;
  uint32_t c = 0;
  int32_t r;
  while ((r = PDFW_nextDocChar(&it, &c)) > 0) {
    if (!keepChar(c)) continue;
    chars[(*count)++] = c;
    if (c >= 0x80) *ascii = false;
  }
  return r == 0;
}

// Info string of a Creator or Producer field: ASCII as it is, other text as FE FF and UTF-16BE.
// Returns the length; 0 for an empty or malformed field.
uint32_t infoString(const char* field, uint8_t* out) {
  uint32_t chars[PDFW_STRING_BYTES], count = 0;
  bool ascii = true;
  if (!fieldChars(field, chars, &count, &ascii) || count == 0) return 0;
  uint32_t n = 0;
  if (ascii) {
    for (uint32_t i = 0; i < count; ++i) out[n++] = static_cast<uint8_t>(chars[i]);
    return n;
  }
  out[n++] = 0xFE;
  out[n++] = 0xFF;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t c = chars[i];
    // Characters above U+FFFF become a surrogate pair. U+1F600 leaves 0xF600 after the
    // subtraction, so the high unit is D800 + 3D = D83D and the low unit DC00 + 200 = DE00,
    // written high byte first.
    if (c >= 0x10000) {
      c -= 0x10000;
      const uint32_t hi = 0xD800 + (c >> 10);
      out[n++] = static_cast<uint8_t>(hi >> 8);
      out[n++] = static_cast<uint8_t>(hi);
      c = 0xDC00 + (c & 0x3FF);
    }
    out[n++] = static_cast<uint8_t>(c >> 8);
    out[n++] = static_cast<uint8_t>(c);
  }
  return n;
}

int32_t writeInfoEntry(PDFWCTX* ctx, const char* key, const char* field, uint32_t obj) {
  // Each character of the 127 bytes takes at most four bytes in UTF-16BE.
  uint8_t buf[2 + 4 * PDFW_STRING_BYTES];
  uint32_t n = infoString(field, buf);
  // A zero length must not reach PDFW_writeStringEntry: it would take it as a request for strlen,
  // and buf holds no terminator.
  if (n == 0) return 0;
  return PDFW_writeStringEntry(ctx, key, buf, n, obj);
}

// Uses the same filter as infoString, so a field with nothing but dropped characters is left out
// of the XMP just as it is left out of Info.
bool fieldEmpty(const char* field) {
  uint32_t chars[PDFW_STRING_BYTES], count = 0;
  bool ascii = true;
  return !fieldChars(field, chars, &count, &ascii) || count == 0;
}

// Writes the Info object with the creation time as local time plus zone. An offset of -330 minutes
// ends the date in +05'30', one of 300 in -05'00'. infoId is set only once the whole object is
// out.
int32_t writeInfo(PDFWCTX* ctx) {
  struct tm tm;
  int32_t off = 0;
  if (dateParts(ctx->creationTime, &tm, &off) != 0) return PDFW_ERR_TIME;
  char date[64];
  int n = std::snprintf(date, sizeof date, "D:%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  const int32_t a = off < 0 ? -off : off;
  // PDF/A validators compare this date with the XMP one and do not take "Z00'00'" for UTC; the
  // equivalent "+00'00'" keeps such documents valid.
  if (off == 0)
    std::snprintf(date + n, sizeof date - n, (ctx->flags & PDFW_FLAG_PDFA) ? "+00'00'" : "Z00'00'");
  else std::snprintf(date + n, sizeof date - n, "%c%02d'%02d'", off < 0 ? '+' : '-', a / 60, a % 60);
  uint32_t id = 0;
  int32_t rc = PDFW_takeNumbers(ctx, 1, &id);
  if (rc == 0) rc = PDFW_printf(ctx, "%u 0 obj\n<< \n", id);
  if (rc == 0) rc = writeInfoEntry(ctx, "Creator", ctx->creator, id);
  // Length 0 makes the callee measure the terminated date text itself.
  if (rc == 0) rc = PDFW_writeStringEntry(ctx, "CreationDate", reinterpret_cast<uint8_t*>(date), 0, id);
  if (rc == 0) rc = writeInfoEntry(ctx, "Producer", ctx->producer, id);
  if (rc == 0) rc = PDFW_printf(ctx, ">> \nendobj\n");
  if (rc == 0) ctx->infoId = id;
  return rc;
}

// The fixed parts of the XMP packet. The opening leaves its rdf:Description element open for the
// creator tool and date, and PDFW_writeXmpPacket closes it; the producer gets an element of its
// own. The three bytes in the begin attribute are the UTF-8 byte order mark, which declares the
// packet's encoding.
const char kXmpOpening[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    "    <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "        <rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\">\n";
const char kXmpProducerOpening[] =
    "        <rdf:Description rdf:about=\"\"  xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
    "            <pdf:Producer>";
const char kXmpClosing[] =
    "        <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
    "            <pdfaid:part>1</pdfaid:part>\n"
    "            <pdfaid:conformance>B</pdfaid:conformance>\n"
    "        </rdf:Description>\n"
    "    </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";
// Pins both text lengths without their terminators, so an edit that changes either length fails to
// compile until the number is changed too.
static_assert(sizeof kXmpOpening - 1 == 241 && sizeof kXmpClosing - 1 == 256);

int32_t writeLit(PDFWCTX* ctx, const char* s) {
  return PDFW_write(ctx, s, static_cast<uint32_t>(std::strlen(s)));
}

}  // namespace

uint32_t PDFW_timeStampCounter() { return static_cast<uint32_t>(PF_cycleCounter() >> 2); }

// Spreads four input bytes over four output bytes. out[k] takes bit 7-k of a, b, c and d as its
// high nibble and bit 3-k of each as its low nibble, so no output byte shows one input byte whole.
// With b = 0xFF and the others 0, each output byte is 0x44.
void PDFW_interleaveBits(uint8_t out[4], uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t src[4] = {a & 0xFF, b & 0xFF, c & 0xFF, d & 0xFF};
  for (int k = 0; k < 4; ++k) {
    uint32_t v = 0;
    for (int s = 0; s < 4; ++s) v = (v << 1) | ((src[s] >> (7 - k)) & 1);
    for (int s = 0; s < 4; ++s) v = (v << 1) | ((src[s] >> (3 - k)) & 1);
    out[k] = static_cast<uint8_t>(v);
  }
}

// Mixes the low 32 bits of the time, the 32-bit counter and the 8-byte process tag, 16 bytes in
// all, each used once. The same time and non-zero counter give the same identifier within a
// process; a counter of 0 asks for a fresh value from the cycle counter.
void PDFW_makeFileId(int64_t time, uint8_t id[16], uint32_t counter) {
  if (counter == 0) counter = PDFW_timeStampCounter();
  const uint8_t* g = idTag();
  const uint32_t t = static_cast<uint32_t>(time), k = counter;
  PDFW_interleaveBits(id, g[0], t >> 24, g[4], k >> 24);
  PDFW_interleaveBits(id + 4, t >> 16, g[5], k >> 16, g[1]);
  PDFW_interleaveBits(id + 8, g[6], k >> 8, g[2], t >> 8);
  PDFW_interleaveBits(id + 12, k, g[3], t, g[7]);
}

// Each text takes 33 bytes with its terminator and replaces whatever the /U and /O fields held, so
// those must have been used before this call.
void PDFW_formatFileId(uint8_t* crypt) {
  static const char kHex[] = "0123456789abcdef";
  char text[33];
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = kHex[crypt[CRYPT_OFF_FILE_ID + i] >> 4];
    text[2 * i + 1] = kHex[crypt[CRYPT_OFF_FILE_ID + i] & 15];
  }
  text[32] = 0;
  std::memcpy(crypt + CRYPT_OFF_USER, text, 33);
  std::memcpy(crypt + CRYPT_OFF_OWNER, text, 33);
}

// Gives the offset in force now, which can differ from that of the creation time across a daylight
// saving change. Failure is a plain -1, not one of the writer's codes.
int32_t PDFW_utcOffsetMinutes(int32_t* minutes) {
  struct tm tm;
  if (!minutes) return -1;
  return dateParts(static_cast<uint64_t>(PF_now()), &tm, minutes) == 0 ? 0 : -1;
}

// Collects unescaped bytes into a run and writes it when an entity or the end comes. The loop goes
// one step past the last byte to flush the final run: "a<b" goes out as "a", "&lt;" and "b". Bytes
// from 0x80 up are refused, as the caller must write multi-byte characters itself.
int32_t PDFW_writeXmlText(PDFWCTX* ctx, const uint8_t* ascii, uint32_t length) {
  uint32_t run = 0;
  for (uint32_t i = 0; i <= length; ++i) {
    const uint8_t b = i < length ? ascii[i] : 0;
    const char* ent = nullptr;
    char num[8];
    if (i < length) {
      if (b >= 0x80) return PDFW_ERR_CONTEXT;
      if (b == '&') ent = "amp";
      else if (b == '<') ent = "lt";
      else if (b == '>') ent = "gt";
      else if (b < 32 || b == 127) {
        std::snprintf(num, sizeof num, "#x%x", b);
        ent = num;
      }
      if (!ent) {
        ++run;
        continue;
      }
    }
    int32_t rc = PDFW_write(ctx, ascii + i - run, run);
    run = 0;
    if (rc == 0 && ent) rc = PDFW_printf(ctx, "&%s;", ent);
    if (rc != 0) return rc;
  }
  return 0;
}

int32_t PDFW_writeXmlString(PDFWCTX* ctx, const char* field) {
  uint32_t chars[PDFW_STRING_BYTES], count = 0;
  bool ascii = true;
  if (!fieldChars(field, chars, &count, &ascii)) return PDFW_ERR_BOOKKEEPING;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b[8];
    uint64_t n = 0;
    if (CCV_ucsToUtf8(chars[i], b, sizeof b, &n) != CCV_OK) return PDFW_ERR_BOOKKEEPING;
    // One UTF-8 byte means ASCII, which may need escaping; longer sequences hold no markup
    // characters and bypass the ASCII-only writer.
    int32_t rc = n == 1 ? PDFW_writeXmlText(ctx, b, 1) : PDFW_write(ctx, b, static_cast<uint32_t>(n));
    if (rc != 0) return rc;
  }
  return 0;
}

// Writes the packet straight through PDFW_write, without encryption. That fits its use: set-up
// refuses encryption for PDF/A and PDFW_setDocInfo refuses PDF/A once encryption is on.
int32_t PDFW_writeXmpPacket(PDFWCTX* ctx, uint64_t time) {
  struct tm tm;
  int32_t off = 0;
  if (dateParts(time, &tm, &off) != 0) return PDFW_ERR_TIME;
  int32_t rc = writeLit(ctx, kXmpOpening);
  if (rc == 0 && !fieldEmpty(ctx->creator)) {
    rc = writeLit(ctx, "            <xap:CreatorTool>");
    if (rc == 0) rc = PDFW_writeXmlString(ctx, ctx->creator);
    if (rc == 0) rc = writeLit(ctx, "</xap:CreatorTool>\n");
  }
  char zone[16] = "Z";
  const int32_t a = off < 0 ? -off : off;
  if (off != 0) std::snprintf(zone, sizeof zone, "%c%02d:%02d", off < 0 ? '+' : '-', a / 60, a % 60);
  if (rc == 0)
    rc = PDFW_printf(ctx, "            <xap:CreateDate>%d-%02d-%02dT%02d:%02d:%02d%s</xap:CreateDate>\n",
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec, zone);
  if (rc == 0) rc = writeLit(ctx, "        </rdf:Description>\n");
  if (rc == 0 && !fieldEmpty(ctx->producer)) {
    rc = writeLit(ctx, kXmpProducerOpening);
    if (rc == 0) rc = PDFW_writeXmlString(ctx, ctx->producer);
    if (rc == 0) rc = writeLit(ctx, "</pdf:Producer>\n        </rdf:Description>\n");
  }
  if (rc == 0) rc = writeLit(ctx, kXmpClosing);
  return rc;
}

// Writes two objects: n is an array with the single intent, so the Catalog can refer to it
// directly, and n + 1 is the colour profile. The profile bytes are already deflated, so they are
// written as they are under /FlateDecode.
int32_t PDFW_writeOutputIntent(PDFWCTX* ctx, uint32_t* intentId) {
  uint32_t n = 0;
  int32_t rc = PDFW_takeNumbers(ctx, 2, &n);
  if (rc == 0)
    rc = PDFW_printf(ctx,
                     "%u 0 obj\n[<</Info(sRGB IEC61966-2.1)/S/GTS_PDFA1/OutputConditionIdentifier"
                     "(Custom)/OutputCondition()/DestOutputProfile %u 0 R/Type/OutputIntent"
                     "/RegistryName()>>]\nendobj\n",
                     n, n + 1);
  // The profile object starts only here, after the intent, so its offset has to be recorded at
  // this point, before its header is written.
  if (rc == 0) rc = PDFW_recordOffset(ctx, n + 1);
  if (rc == 0)
    rc = PDFW_printf(ctx, "%u 0 obj\n<</Length %u/Filter/FlateDecode/N 3>>\nstream\n", n + 1,
                     SRGB_ICC_DEFLATED_BYTES);
  if (rc == 0) rc = PDFW_writeStreamData(ctx, SRGB_ICC_DEFLATED, SRGB_ICC_DEFLATED_BYTES, n + 1);
  if (rc == 0) rc = PDFW_printf(ctx, "\nendstream\nendobj\n");
  if (rc == 0 && intentId) *intentId = n;
  return rc;
}

// Info and the PDF/A objects come first because the Catalog refers to the latter by number. The
// number after the Catalog's is reserved for the Pages object, which is not written here; rootId
// and pagesId are set only when everything succeeded.
int32_t PDFW_writeCatalog(PDFWCTX* ctx) {
  int32_t rc = writeInfo(ctx);
  uint32_t intent = 0, meta = 0;
  const bool pdfa = (ctx->flags & PDFW_FLAG_PDFA) != 0;
  if (rc == 0 && pdfa) rc = PDFW_writeOutputIntent(ctx, &intent);
  if (rc == 0 && pdfa) {
    rc = PDFW_takeNumbers(ctx, 2, &meta);
    if (rc == 0)
      rc = PDFW_printf(ctx, "%u 0 obj\n<< /Type /Metadata /Subtype /XML /Length %u 0 R>>\nstream\n",
                       meta, meta + 1);
    // The packet's size depends on the fields and the zone, so /Length points to the next object,
    // which gets the distance between the two positions once the packet is out.
    const uint64_t start = PDFW_position(ctx);
    if (rc == 0) rc = PDFW_writeXmpPacket(ctx, ctx->creationTime);
    const uint64_t length = PDFW_position(ctx) - start;
    if (rc == 0) rc = PDFW_printf(ctx, "\nendstream\nendobj\n");
    if (rc == 0) rc = PDFW_writeLengthObject(ctx, meta + 1, static_cast<uint32_t>(length));
  }
  uint32_t r = 0;
  if (rc == 0) rc = PDFW_takeNumbers(ctx, 2, &r);
  if (rc == 0) rc = PDFW_printf(ctx, "%u 0 obj\n<< \n/Pages %u 0 R \n/Type /Catalog \n", r, r + 1);
  const uint32_t view = ctx->flags & (PDFW_FLAG_HIDE_TOOLBAR | PDFW_FLAG_HIDE_MENUBAR |
                                      PDFW_FLAG_HIDE_WINDOWUI);
  if (rc == 0 && view)
    rc = PDFW_printf(ctx, "/ViewerPreferences \n<< \n%s%s%s>>\n",
                     (view & PDFW_FLAG_HIDE_TOOLBAR) ? "/HideToolbar true\n" : "",
                     (view & PDFW_FLAG_HIDE_MENUBAR) ? "/HideMenubar true\n" : "",
                     (view & PDFW_FLAG_HIDE_WINDOWUI) ? "/HideWindowUI true\n" : "");
  if (rc == 0 && pdfa)
    rc = PDFW_printf(ctx, "/OutputIntents %u 0 R \n/Metadata %u 0 R \n", intent, meta);
  if (rc == 0) rc = PDFW_printf(ctx, ">> \nendobj\n");
  if (rc != 0) return rc;
  ctx->rootId = r;
  ctx->pagesId = r + 1;
  return 0;
}

// Needs an open sink target, and set-up of encryption and document information must be finished by
// now, since both are refused or restricted after the start.
int32_t PDFW_beginDocument(PDFWCTX* ctx) {
  if (!ctx || !ctx->sink.target) return PDFW_ERR_CONTEXT;
  if (ctx->started || PDFW_position(ctx) != 0) return 0;
  const bool crypt = PDFW_encrypting(ctx);
  // 128-bit encryption needs at least PDF 1.4, while PDF/A-1 is written as exactly 1.4, so a
  // higher version is refused there instead of being lowered.
  if (crypt && rdLe32(ctx->crypt + CRYPT_OFF_MODE) == 2 && ctx->pdfMinor < 4) ctx->pdfMinor = 4;
  if (ctx->flags & PDFW_FLAG_PDFA) {
    if (ctx->pdfMinor > 4) return PDFW_ERR_VERSION;
    ctx->pdfMinor = 4;
  }
  // The comment line with four bytes above 127 marks the file as binary for programs that guess
  // the type from its first bytes.
  int32_t rc = PDFW_printf(ctx, "%%PDF-1.%1u\n%%\xE2\xE3\xCF\xD3\n", ctx->pdfMinor);
  if (rc != 0) return rc;
  // Set as soon as the header is out, so no later call can write a second one.
  ctx->started = 1;
  // Both branches end with the identifier text in the crypt block: the encrypted one formats the
  // identifier held there since set-up, the other makes one from the creation time.
  if (crypt) {
    rc = PDFW_writeEncryptDict(ctx);
  } else {
    uint64_t t = ctx->creationTime ? ctx->creationTime : static_cast<uint64_t>(PF_now());
    wrLe32(ctx->crypt + CRYPT_OFF_TIME, static_cast<uint32_t>(t));
    PDFW_makeFileId(static_cast<int64_t>(t), ctx->crypt + CRYPT_OFF_FILE_ID, 0);
    PDFW_formatFileId(ctx->crypt);
  }
  if (rc == 0) rc = PDFW_writeCatalog(ctx);
  return rc;
}
