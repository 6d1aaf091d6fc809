/*
 * Turns a configuration record into a compact block and back: a fixed header, the counted CalRect
 * and TouchRect entries, then optional items, each with a tag and a length. Encoding measures
 * first and then writes under the same conditions, so a change to an item must be made in the
 * measure, the writer and the decoder together. Button pages share one pool of message texts,
 * which their cells refer to by byte offset and length. Decoding validates the header and entries
 * before it touches the record, then walks the items and skips those it does not know.
 */
#include "common/device_config_block.h"

#include <algorithm>
#include <cstring>

#include "common/config_fields.h"
#include "common/le_bytes.h"

namespace nuvix {

namespace {

// KeyConfig, a byte and a u16 that depend on the kind, then four u16 sides: 1 + 1 + 2 + 8 bytes.
constexpr size_t kCellRecordSize = 12;
constexpr size_t kBroadcastWords = LayoutEnd(kBroadcastWordsLayout);  // LPARAM, WPARAM
constexpr size_t kWindowWords = LayoutEnd(kWindowWordsLayout);        // MsgId, LPARAM, WPARAM
// The longest text is 31 units and its zero unit, 32 * 2 bytes.
constexpr size_t kMaxPooledTextBytes = 64;
constexpr size_t kErrorItemLength = LayoutEnd(kErrorItemLayout);
constexpr size_t kKillTimeItemLength = LayoutEnd(kKillTimeItemLayout);
constexpr size_t kMaxContactsItemLength = LayoutEnd(kMaxContactsItemLayout);
constexpr size_t kEditorItemFixed = LayoutEnd(kEditorItemLayout);  // date and time before the name

static_assert(LayoutEnd(kBlockHeaderLayout) == kDeviceConfigBlockHeaderSize);
static_assert(LayoutEnd(kCellRectLayout) == kCellRecordSize && kBroadcastWords == 8 && kWindowWords == 12);
static_assert(kErrorItemLength == 5 && kKillTimeItemLength == 2 && kMaxContactsItemLength == 1 &&
              kEditorItemFixed == 8);

// Writes the fields of a layout (packed from offset 0) at the writer's position.
template <const auto& Layout, class Rec>
void WriteFields(ByteWriter& w, const Rec& r) {
  uint8_t bytes[LayoutEnd(Layout)] = {};
  StoreFields(Layout, r, bytes);
  w.Bytes(bytes, sizeof bytes);
}

// A cell's text as units, read up to its zero unit and never past its 64-byte field.
struct CellText {
  std::array<char16_t, kTextFieldUnits> units{};
  size_t n = 0;

  bool operator==(const CellText& o) const {
    return n == o.n && std::equal(units.begin(), units.begin() + n, o.units.begin());
  }
  // The text with its zero unit, as UTF-16LE bytes.
  void AppendWithZero(std::vector<uint8_t>& out) const {
    for (size_t i = 0; i < n; ++i) {
      out.push_back(uint8_t(units[i]));
      out.push_back(uint8_t(units[i] >> 8));
    }
    out.push_back(0);
    out.push_back(0);
  }
  // Must equal what AppendWithZero adds, since the measured size rests on it: two units take 2 * 2
  // + 2 = 6 bytes.
  size_t PooledBytes() const { return 2 * n + 2; }
};

// Stops after 31 units even when the field holds no zero unit, so the result always has room for
// its terminator.
CellText TextOf(const ButtonInfo& b) {
  CellText t;
  while (t.n < size_t(kMaxTextUnits)) {
    char16_t u = char16_t(LoadU16(&b.Action[2 * t.n]));
    if (u == 0) break;
    t.units[t.n++] = u;
  }
  return t;
}

size_t EditorUnits(const HardwareDevConfig& c) {
  size_t n = 0;
  while (n < size_t(kMaxTextUnits) && c.Editor[n] != 0) ++n;
  return n;
}

// Size of the message words one cell adds after its page's cell records. PageSize and the page
// decoder both use it, so they agree on where the next cell's words begin.
size_t MessageWordBytes(ButtonKind k) {
  if (k == ButtonKind::Broadcast) return kBroadcastWords;
  if (k == ButtonKind::Window) return kWindowWords;
  return 0;
}

// The bounds the block relies on; the encoder refuses a record that breaks them.
bool WithinBlockLimits(const HardwareDevConfig& c) {
  // The counts are checked first because the loop below, and later the measure and the writer,
  // index the arrays by them.
  if (c.CalRectCount > kMaxCalRects || c.TouchRectCount > kMaxTouchRects ||
      c.ButtonRectCount > kMaxButtonRects)
    return false;
  for (int p = 0; p < c.ButtonRectCount; ++p)
    if (c.ButtonRects[p].CellCount() > kMaxButtonCells) return false;
  return true;
}

bool HasErrorParams(const HardwareDevConfig& c) {
  return c.ErrorAxisValueLimit != 0 || c.ErrorLedSumParam != 0 || c.ErrorLedGroupParam != 0;
}

// A date or time alone is enough to write the item; its name is then just the zero unit.
bool HasEditorItem(const HardwareDevConfig& c) { return EditorUnits(c) > 0 || c.Date != 0 || c.Time != 0; }

bool HasRawTail(const HardwareDevConfig& c) {
  return c.RawTailLength >= 1 && c.RawTailLength <= kMaxRawTailLength;
}

// True for the first cell that carries a given message text. Later cells with the same text find
// that one through FindPooledString and add nothing to the pool.
bool NeedsPoolText(const HardwareDevConfig& c, int page, int cell) {
  const ButtonInfo& b = c.ButtonRects[page].Buttons[cell];
  return IsMessageKind(b.Kind()) && TextOf(b).n > 0 && !FindPooledString(c, page, cell);
}

// A page with one Key cell and one Broadcast cell takes 24 + 2 * 12 + 8 = 56 bytes.
size_t PageSize(const ButtonRect& r) {
  size_t size = kButtonRectHeaderSize + kCellRecordSize * size_t(r.CellCount());
  for (int j = 0; j < r.CellCount(); ++j) size += MessageWordBytes(r.Buttons[j].Kind());
  return size;
}

// The string pool of item 0x80: every distinct message text once, in page and cell order.
std::vector<uint8_t> BuildPool(const HardwareDevConfig& c) {
  std::vector<uint8_t> pool;
  for (int p = 0; p < c.ButtonRectCount; ++p)
    for (int j = 0; j < c.ButtonRects[p].CellCount(); ++j)
      if (NeedsPoolText(c, p, j)) TextOf(c.ButtonRects[p].Buttons[j]).AppendWithZero(pool);
  return pool;
}

// Must visit the same cells under the same condition as BuildPool, because the block size is fixed
// from this sum before the pool is built.
size_t PoolSize(const HardwareDevConfig& c) {
  size_t size = 0;
  for (int p = 0; p < c.ButtonRectCount; ++p)
    for (int j = 0; j < c.ButtonRects[p].CellCount(); ++j)
      if (NeedsPoolText(c, p, j)) size += TextOf(c.ButtonRects[p].Buttons[j]).PooledBytes();
  return size;
}

// Adds up the exact size of the block without writing it. Each condition here mirrors one in
// EncodeDeviceConfigBlock, which refuses the record if the two totals differ.
size_t MeasureBlock(const HardwareDevConfig& c) {
  size_t size =
      kDeviceConfigBlockHeaderSize + kCalRectSize * c.CalRectCount + kTouchRectSize * c.TouchRectCount;
  if (HasErrorParams(c)) size += 2 + kErrorItemLength;
  if (c.MaxContactsLimit != 0) size += 2 + kMaxContactsItemLength;
  if (c.DeadContactsKillTime != 0) size += 2 + kKillTimeItemLength;
  if (HasEditorItem(c)) size += 2 + kEditorItemFixed + 2 * EditorUnits(c) + 2;
  if (c.ButtonRectCount > 0) {
    // Four directory bytes per page, and 7 more: tag and u16 length (3), then pool offset and pool
    // size (4).
    size += 4 * size_t(c.ButtonRectCount) + 7 + PoolSize(c);
    for (int p = 0; p < c.ButtonRectCount; ++p) size += PageSize(c.ButtonRects[p]);
  }
  if (HasRawTail(c)) size += c.RawTailLength + 3;
  return size;
}

// Writes the page item: pool offset and size, one offset and size pair per page, the pool, then
// the pages. Sizes are worked out first because the directory precedes the data it describes.
void WriteButtonPages(const HardwareDevConfig& c, ByteWriter& w) {
  const size_t d = c.ButtonRectCount;
  const std::vector<uint8_t> pool = BuildPool(c);
  // Offsets count from the item's contents, after tag and length. With two pages the pool starts
  // at 4 * 3 = 12, and the first page follows the pool.
  const size_t poolOffset = 4 * (d + 1);
  size_t length = poolOffset + pool.size();
  size_t pageSizes[kMaxButtonRects] = {};
  for (size_t p = 0; p < d; ++p) {
    pageSizes[p] = PageSize(c.ButtonRects[p]);
    length += pageSizes[p];
  }

  w.U8(kItemButtonPages);
  w.U16(uint16_t(length));
  w.U16(uint16_t(poolOffset));
  w.U16(uint16_t(pool.size()));
  size_t pageOffset = poolOffset + pool.size();
  for (size_t p = 0; p < d; ++p) {
    w.U16(uint16_t(pageOffset));
    w.U16(uint16_t(pageSizes[p]));
    pageOffset += pageSizes[p];
  }
  w.Bytes(pool.data(), pool.size());

  std::vector<uint8_t> pattern;
  for (size_t p = 0; p < d; ++p) {
    const ButtonRect& r = c.ButtonRects[p];
    uint8_t header[kButtonRectHeaderSize];
    EncodeButtonRectHeader(r, header);
    w.Bytes(header, sizeof header);
    const int cells = r.CellCount();
    for (int j = 0; j < cells; ++j) {
      const ButtonInfo& b = r.Buttons[j];
      uint8_t small = 0;
      uint16_t word = 0;
      ButtonKind kind = b.Kind();
      if (kind == ButtonKind::Key) {
        small = b.Key1();
        // Key2 goes in the high byte and Key3 in the low one; the decoder splits the word the same
        // way.
        word = uint16_t(b.Key3() | (b.Key2() << 8));
      } else if (IsMessageKind(kind)) {
        CellText t = TextOf(b);
        if (t.n > 0) {
          pattern.clear();
          t.AppendWithZero(pattern);
          // The search includes the zero unit, so a match ends where a pooled text ends. It may be
          // the tail of a longer text: with "AB" pooled before "B", the cell for "B" gets offset
          // 2.
          int at = FindBytes(pool, pattern);
          if (at >= 0) {
            small = uint8_t(pattern.size());
            word = uint16_t(at);
          }
        }
      }
      uint8_t record[kCellRecordSize] = {};
      StoreFields(kCellKindLayout, b, record);
      // Bytes 1 to 3 belong to neither layout; KeyConfig fills byte 0 and the rectangle starts at
      // byte 4.
      record[1] = small;
      StoreU16(record + 2, word);
      StoreFields(kCellRectLayout, b, record);
      w.Bytes(record, sizeof record);
    }
    // The words need a second pass: the decoder looks for them after the page's last cell record,
    // in cell order.
    for (int j = 0; j < cells; ++j) {
      const ButtonInfo& b = r.Buttons[j];
      if (b.Kind() == ButtonKind::Broadcast) {
        WriteFields<kBroadcastWordsLayout>(w, b);
      } else if (b.Kind() == ButtonKind::Window) {
        WriteFields<kWindowWordsLayout>(w, b);
      }
    }
  }
}

// Item 0x80: shortcut pages. Any bound that fails ends the page decoding; a cell that does not
// fit empties its page, which still counts.
void DecodeButtonPages(std::span<const uint8_t> item, uint8_t d, HardwareDevConfig& c) {
  // A repeated item replaces the pages of an earlier one, so the count never passes d.
  c.ButtonRectCount = 0;
  const size_t length = item.size();
  // The directory must fit before it is read: one 4-byte entry for the pool and one for each of
  // the d pages.
  if (4 * (size_t(d) + 1) > length) return;
  const size_t poolOffset = LoadU16(&item[0]);
  const size_t poolSize = LoadU16(&item[2]);
  if (poolOffset + poolSize > length) return;
  const std::span<const uint8_t> pool = item.subspan(poolOffset, poolSize);

  for (size_t i = 0; i < d; ++i) {
    const size_t pageOffset = LoadU16(&item[4 + 4 * i]);
    const size_t pageSize = LoadU16(&item[6 + 4 * i]);
    // Pages decoded before a bad directory entry stay in the record and stay counted.
    if (pageSize < kButtonRectHeaderSize || pageOffset + pageSize > length) return;
    const std::span<const uint8_t> page = item.subspan(pageOffset, pageSize);
    ButtonRect& r = c.ButtonRects[i];
    DecodeButtonRectHeader(page.first<kButtonRectHeaderSize>(), r);
    const size_t cells = size_t(r.CellCount());
    if (cells > size_t(kMaxButtonCells) || kCellRecordSize * cells > pageSize - kButtonRectHeaderSize) {
      r.ButtonRow = r.ButtonCol = 0;  // never leave an over-limit page in the record
      return;
    }

    // Cursor into the message words behind the cell records; it moves on for message cells alone,
    // as the encoder wrote them.
    size_t words = kButtonRectHeaderSize + kCellRecordSize * cells;
    bool pageOk = true;
    for (size_t j = 0; j < cells && pageOk; ++j) {
      const std::span<const uint8_t> rec =
          page.subspan(kButtonRectHeaderSize + kCellRecordSize * j, kCellRecordSize);
      ButtonInfo b;
      LoadFields(kCellKindLayout, rec, b);
      const uint8_t small = rec[1];
      const uint16_t word = LoadU16(&rec[2]);
      LoadFields(kCellRectLayout, rec, b);
      const ButtonKind kind = b.Kind();
      if (kind == ButtonKind::Key) {
        b.SetKeys(small, uint8_t(word >> 8), uint8_t(word));
      } else if (IsMessageKind(kind)) {
        const size_t need = MessageWordBytes(kind);
        // Checked before any word or text is read. A text at offset 10 with length 8 needs a pool
        // of at least 18 bytes.
        if (words + need > pageSize || small > kMaxPooledTextBytes || size_t(word) + small > poolSize) {
          pageOk = false;
          break;
        }
        if (kind == ButtonKind::Window)
          LoadFields(kWindowWordsLayout, page.subspan(words, need), b);
        else
          LoadFields(kBroadcastWordsLayout, page.subspan(words, need), b);
        words += need;
        // The text up to its zero unit, within its stated length; more than 31 units is
        // taken as no text.
        std::u16string text;
        // Reads whole units only: a length of 5 gives units 0 and 1 and ignores the odd byte.
        for (size_t u = 0; 2 * u + 1 < small; ++u) {
          char16_t unit = char16_t(LoadU16(&pool[word + 2 * u]));
          if (unit == 0) break;
          text.push_back(unit);
        }
        if (text.size() > size_t(kMaxTextUnits)) text.clear();
        b.SetText(text);
      }
      r.Buttons[j] = b;
    }
    // Cells already stored stay in the array, but a zero grid makes the page count as empty, and
    // decoding goes on with the next page.
    if (!pageOk) r.ButtonRow = r.ButtonCol = 0;
    ++c.ButtonRectCount;
  }
}

}  // namespace

// Tells whether a cell needs no pool text of its own, either because it is a Key cell or because
// an earlier message cell has the same text. An index outside the record gives false. Counts are
// clamped to the array sizes here, so the search does not depend on WithinBlockLimits having run.
bool FindPooledString(const HardwareDevConfig& c, int page, int cell) {
  const int pages = std::min<int>(c.ButtonRectCount, kMaxButtonRects);
  if (page < 0 || page >= pages) return false;
  const int cells = std::min(c.ButtonRects[page].CellCount(), kMaxButtonCells);
  if (cell < 0 || cell >= cells) return false;
  const ButtonInfo& self = c.ButtonRects[page].Buttons[cell];
  if (self.Kind() == ButtonKind::Key) return true;
  const CellText text = IsMessageKind(self.Kind()) ? TextOf(self) : CellText{};
  for (int p = 0; p <= page; ++p) {
    // Earlier pages are searched in full, the cell's own page only up to the cell, so a text does
    // not match itself.
    const int end = p == page ? cell : std::min(c.ButtonRects[p].CellCount(), kMaxButtonCells);
    for (int j = 0; j < end; ++j) {
      const ButtonInfo& other = c.ButtonRects[p].Buttons[j];
      if (IsMessageKind(other.Kind()) && TextOf(other) == text) return true;
    }
  }
  return false;
}

// Returns the byte offset of the first match, or -1. Steps of two keep matches on UTF-16 unit
// boundaries, and an empty pattern matches at 0 even in an empty buffer.
int FindBytes(std::span<const uint8_t> buffer, std::span<const uint8_t> pattern) {
  const size_t count = pattern.size();
  for (size_t off = 0; off + count <= buffer.size(); off += 2)
    if (count == 0 || std::memcmp(buffer.data() + off, pattern.data(), count) == 0) return int(off);
  return -1;
}

// An empty output span asks for the size alone; a span shorter than the block is refused before
// anything is written.
int EncodeDeviceConfigBlock(const HardwareDevConfig& c, std::span<uint8_t> out) {
  if (!WithinBlockLimits(c)) return kConfigBlockRefused;
  const size_t size = MeasureBlock(c);
  if (size > 0xFFFF) return kConfigBlockRefused;  // cannot happen within the limits
  if (out.empty()) return int(size);
  if (out.size() < size) return kConfigBlockRefused;

  ByteWriter w(out.first(size));
  uint8_t header[kDeviceConfigBlockHeaderSize] = {};
  StoreU16(header, uint16_t(size));
  header[kBlockTagOffset] = kDeviceConfigBlockTag;
  StoreFields(kBlockHeaderLayout, c, header);
  w.Bytes(header, sizeof header);

  for (int i = 0; i < c.CalRectCount; ++i) {
    uint8_t entry[kCalRectSize];
    EncodeCalRect(c.CalRects[i], entry);
    w.Bytes(entry, sizeof entry);
  }
  for (int i = 0; i < c.TouchRectCount; ++i) {
    uint8_t entry[kTouchRectSize];
    EncodeTouchRect(c.TouchRects[i], entry);
    w.Bytes(entry, sizeof entry);
  }

  if (HasErrorParams(c)) {
    w.U8(kItemErrorParams);
    w.U8(uint8_t(kErrorItemLength));
    WriteFields<kErrorItemLayout>(w, c);
  }
  if (c.MaxContactsLimit != 0) {
    w.U8(kItemMaxContacts);
    w.U8(uint8_t(kMaxContactsItemLength));
    WriteFields<kMaxContactsItemLayout>(w, c);
  }
  if (c.DeadContactsKillTime != 0) {
    w.U8(kItemKillTime);
    w.U8(uint8_t(kKillTimeItemLength));
    WriteFields<kKillTimeItemLayout>(w, c);
  }
  if (HasEditorItem(c)) {
    const size_t n = EditorUnits(c);
    w.U8(kItemEditor);
    // The longest name gives 8 + 2 * 31 + 2 = 72, which fits the one-byte length.
    w.U8(uint8_t(kEditorItemFixed + 2 * n + 2));
    WriteFields<kEditorItemLayout>(w, c);
    for (size_t i = 0; i < n; ++i) w.U16(c.Editor[i]);
    w.U16(0);
  }
  if (c.ButtonRectCount > 0) WriteButtonPages(c, w);
  if (HasRawTail(c)) {
    w.U8(kItemRawTail);
    // The decoder picks the width of the length from the tag, so an item with a u16 length needs a
    // tag of 0x80 or above.
    w.U16(c.RawTailLength);
    w.Bytes(c.RawTail.data(), c.RawTailLength);
  }
  // The measure and the writer agree by construction; a mismatch would be a bug here.
  if (!w.ok() || w.pos() != size) return kConfigBlockRefused;
  return int(size);
}

// Runs the encoder twice, first to measure and then to fill the resized vector. When the record is
// refused, the vector is left empty and the error code is returned.
int EncodeDeviceConfigBlock(const HardwareDevConfig& config, std::vector<uint8_t>& out) {
  out.clear();
  int size = EncodeDeviceConfigBlock(config);
  if (size <= 0) return size;
  out.resize(size_t(size));
  int written = EncodeDeviceConfigBlock(config, std::span<uint8_t>(out));
  if (written != size) out.clear();
  return written;
}

int DecodeDeviceConfigBlock(std::span<const uint8_t> block, HardwareDevConfig* config) {
  if (block.size() < 3) return kConfigBlockMalformed;
  if (block[kBlockTagOffset] != kDeviceConfigBlockTag) return kConfigBlockBadTag;
  const size_t sizeField = LoadU16(&block[0]);
  if (sizeField <= 3) return kConfigBlockMalformed;
  // Without a record the call only reports the stated size, so a caller holding the first three
  // bytes can learn how long the block is.
  if (config == nullptr) return int(sizeField);
  if (block.size() < kDeviceConfigBlockHeaderSize) return kConfigBlockMalformed;

  const uint8_t a = block[BlockHeaderOffset("CalRectCount")];
  const uint8_t b = block[BlockHeaderOffset("TouchRectCount")];
  const uint8_t d = block[BlockHeaderOffset("ButtonRectCount")];
  if (a > kMaxCalRects || b > kMaxTouchRects || d > kMaxButtonRects) return kConfigBlockMalformed;
  // The block ends at its own size or at the end of the input, whichever comes first.
  const std::span<const uint8_t> data = block.first(std::min(block.size(), sizeField));
  // This sum is at least the header size, so the check below also refuses a size field that is
  // smaller than the header.
  const size_t entriesEnd = kDeviceConfigBlockHeaderSize + kCalRectSize * a + kTouchRectSize * b;
  if (entriesEnd > data.size()) return kConfigBlockMalformed;

  // The error returns all lie above this point, so a refused block leaves the caller's record as
  // it was.
  HardwareDevConfig& c = *config;
  const uint8_t* p = data.data();
  LoadFields(kBlockHeaderLayout, data, c);  // the counts a and b with the rest
  c.ButtonRectCount = 0;                    // each decoded page adds one
  // The encoder leaves out items whose values are zero, so a missing item has to read as 0. The
  // editor name, date, time and raw tail are not reset and keep the caller's values when their
  // items are absent.
  c.ErrorLedSumParam = 0;
  c.ErrorLedGroupParam = 0;
  c.ErrorAxisValueLimit = 0;
  c.MaxContactsLimit = 0;
  c.DeadContactsKillTime = 0;

  size_t off = kDeviceConfigBlockHeaderSize;
  for (size_t i = 0; i < a; ++i, off += kCalRectSize)
    c.CalRects[i] = DecodeCalRect(data.subspan(off).first<kCalRectSize>());
  for (size_t i = 0; i < b; ++i, off += kTouchRectSize)
    c.TouchRects[i] = DecodeTouchRect(data.subspan(off).first<kTouchRectSize>());

  const size_t end = data.size();
  // At least three bytes must remain, enough to read a tag with either width of length.
  while (off + 2 < end) {
    const uint8_t tag = p[off];
    size_t headerBytes, length;
    if (tag < 0x80) {
      headerBytes = 2;
      length = p[off + 1];
    } else {
      headerBytes = 3;
      length = LoadU16(p + off + 1);
    }
    // An item that runs past the end stops the walk; the items before it are kept and the block
    // still counts as decoded.
    if (off + headerBytes + length > end) break;
    const std::span<const uint8_t> item = data.subspan(off + headerBytes, length);
    const uint8_t* q = item.data();
    switch (tag) {
      case kItemErrorParams:
        // A known tag with an unexpected length is stepped over and its fields stay 0.
        if (length == kErrorItemLength) LoadFields(kErrorItemLayout, item, c);
        break;
      case kItemKillTime:
        if (length == kKillTimeItemLength) LoadFields(kKillTimeItemLayout, item, c);
        break;
      case kItemMaxContacts:
        if (length == kMaxContactsItemLength) LoadFields(kMaxContactsItemLayout, item, c);
        break;
      case kItemEditor:
        if (length > kEditorItemFixed) {
          LoadFields(kEditorItemLayout, item, c);
          // The name is taken only when its zero unit lies within the item.
          const size_t units = (length - kEditorItemFixed) / 2;
          size_t zeroAt = 0;
          bool terminated = false;
          for (size_t u = 0; u < units; ++u)
            if (LoadU16(q + kEditorItemFixed + 2 * u) == 0) {
              zeroAt = u;
              terminated = true;
              break;
            }
          // An empty, unterminated or overlong name leaves Editor alone, though date and time have
          // been loaded by now.
          if (terminated && zeroAt >= 1 && zeroAt <= size_t(kMaxTextUnits)) {
            // Cleared first so that a shorter name leaves no units of a longer one behind it.
            c.Editor.fill(0);
            for (size_t u = 0; u < zeroAt; ++u) c.Editor[u] = char16_t(LoadU16(q + kEditorItemFixed + 2 * u));
          }
        }
        break;
      case kItemButtonPages:
        // The page count comes from the block header, as the item itself does not carry one.
        DecodeButtonPages(item, d, c);
        break;
      case kItemRawTail:
        if (length >= 1 && length <= size_t(kMaxRawTailLength)) {
          std::memcpy(c.RawTail.data(), q, length);
          c.RawTailLength = uint16_t(length);
        }
        break;
      // Unknown tags are passed over by their length, so the items after them are still read.
      default:
        break;
    }
    off += headerBytes + length;
  }
  return kConfigBlockDecoded;
}

}  // namespace nuvix
