/*
 * Checks a whole KD file held in memory and returns what it found as a KdFileInfo. ReadKdFile
 * walks the section table once, keeping the next allowed offset and the rank of the last type, and
 * hands text and frame bodies to ReadLines and ReadFrames, which append to the same result. The
 * first failed check writes the error text and ends the walk with ok still false, so lines, frames
 * and sections gathered up to then stay in the result. Only the final statement sets ok.
 */
#include "common/kd_file.h"

#include <algorithm>
#include <cstdio>

#include "common/le_bytes.h"

namespace nuvix {

namespace {

// Position of a section type in the file order; -1 for a type a KD file never holds.
int OrderOf(uint16_t type) {
  // The index here is the rank, not the type number: type 5 has rank 0 and type 1 has rank 2. A
  // type moved in this list changes which files pass.
  static constexpr uint16_t kOrder[] = {KdSection::HardwareData, KdSection::Status, KdSection::Text,
                                        KdSection::Identity,     KdSection::Config, KdSection::Frames};
  for (int i = 0; i < int(std::size(kOrder)); ++i)
    if (kOrder[i] == type) return i;
  return -1;
}

std::string Text(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
  // snprintf cuts a longer message at 159 characters plus the NUL. Arguments the format does not
  // use are ignored, hence the zero defaults.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

// An empty body is valid and adds no lines.
bool ReadLines(std::span<const uint8_t> body, KdFileInfo& info, unsigned index) {
  size_t at = 0;
  while (at < body.size()) {
    if (body.size() - at < 2) {
      info.error = Text("section %u: text line count cut at byte %u", index, unsigned(at));
      return false;
    }
    const size_t count = LoadU16(&body[at]);
    at += 2;
    // Must come before the reads below: a count of 0 would make count - 2 wrap to a huge index.
    if (count < 2 || count % 2 != 0) {
      info.error = Text("section %u: text line of %u bytes", index, unsigned(count));
      return false;
    }
    // Compares with the bytes left, which cannot wrap because at never exceeds the body size.
    if (count > body.size() - at) {
      info.error = Text("section %u: text line of %u bytes passes the section end", index, unsigned(count));
      return false;
    }
    std::u16string line;
    // The condition leaves out the last unit, the NUL. A two-character line has count 6, so i
    // takes 0 and 2 and the unit at 4 is checked below.
    for (size_t i = 0; i + 2 < count; i += 2) line.push_back(char16_t(LoadU16(&body[at + i])));
    if (LoadU16(&body[at + count - 2]) != 0 || line.find(u'\0') != std::u16string::npos) {
      info.error = Text("section %u: text line %u without its single NUL at the end", index,
                        unsigned(info.lines.size()));
      return false;
    }
    info.lines.push_back(std::move(line));
    at += count;
  }
  return true;
}

// bodyOffset is the place of the body in the file, needed because at counts from the start of the
// body.
bool ReadFrames(std::span<const uint8_t> body, uint32_t bodyOffset, KdFileInfo& info, unsigned index) {
  if (body.size() < kKdFramePrefixSize) {
    info.error =
        Text("section %u: frame section of %u bytes, shorter than its prefix", index, unsigned(body.size()));
    return false;
  }
  if (std::any_of(body.begin(), body.begin() + kKdFramePrefixSize, [](uint8_t b) { return b != 0; })) {
    info.error = Text("section %u: frame prefix not zero", index);
    return false;
  }
  // A body of just the prefix skips the loop and passes with no frames.
  size_t at = kKdFramePrefixSize;
  while (at < body.size()) {
    const unsigned n = unsigned(info.frames.size());
    if (body.size() - at < kKdFrameHeaderSize) {
      info.error = Text("frame %u: header cut (%u bytes left)", n, unsigned(body.size() - at));
      return false;
    }
    const uint8_t* h = &body[at];
    if (LoadU32(h + 4) != 0 || h[10] != 0 || h[11] != 0 || h[12] != 0) {
      info.error = Text("frame %u: reserved header bytes not zero", n);
      return false;
    }
    KdFrameInfo f;
    f.frameValue = LoadU32(h);
    f.length = LoadU16(h + 8);
    f.sequence = h[13];
    std::copy(h + 14, h + 30, f.request.begin());
    at += kKdFrameHeaderSize;
    // A length of 0 passes, giving a frame without payload.
    if (f.length > body.size() - at) {
      info.error = Text("frame %u: payload of %u bytes passes the section end", n, f.length);
      return false;
    }
    // For a section at file offset 100, bodyOffset is 102, and the first payload starts at 102 + 8
    // + 30 = 140.
    f.payloadOffset = bodyOffset + uint32_t(at);
    at += f.length;
    info.frames.push_back(f);
  }
  return true;
}

}  // namespace

KdFileInfo ReadKdFile(std::span<const uint8_t> file) {
  KdFileInfo info;
  if (file.size() < kKdHeaderSize) {
    info.error = Text("file of %u bytes, shorter than the header", unsigned(file.size()));
    return info;
  }
  if (file[0] != kKdFormatMark || file[1] != 0) {
    info.error = Text("format mark %u %u, not 7 0", file[0], file[1]);
    return info;
  }
  const size_t n = LoadU16(&file[2]);
  // With two sections the table ends at 4 + 2 * 8 = 20, which is also the only offset accepted for
  // the first section.
  const size_t tableEnd = kKdHeaderSize + n * kKdTableEntrySize;
  if (n == 0) {
    info.error = "no sections";
    return info;
  }
  if (tableEnd > file.size()) {
    info.error = Text("table of %u sections passes the file end", unsigned(n));
    return info;
  }
  uint64_t expected = tableEnd;
  int lastOrder = -1;
  for (size_t i = 0; i < n; ++i) {
    const unsigned index = unsigned(i);
    KdSectionInfo s;
    s.offset = LoadU32(&file[kKdHeaderSize + i * kKdTableEntrySize]);
    s.length = LoadU32(&file[kKdHeaderSize + i * kKdTableEntrySize + 4]);
    // Each section must start exactly where the one before it ended, so gaps and overlaps are both
    // refused.
    if (s.offset != expected) {
      info.error = Text("section %u: offset %u, expected %u", index, s.offset, unsigned(expected));
      return info;
    }
    // Guards the type read and the s.length - 2 below, which would wrap for 0 or 1.
    if (s.length < 2) {
      info.error = Text("section %u: length %u, shorter than its type", index, s.length);
      return info;
    }
    // Summed in 64 bits, as two large 32-bit values could wrap and seem to fit.
    if (uint64_t(s.offset) + s.length > file.size()) {
      info.error = Text("section %u: length %u passes the file end", index, s.length);
      return info;
    }
    s.type = LoadU16(&file[s.offset]);
    const int order = OrderOf(s.type);
    if (order < 0) {
      info.error = Text("section %u: unknown type %u", index, s.type);
      return info;
    }
    // Equal ranks fail too, so a type can appear once at most.
    if (order <= lastOrder) {
      info.error = Text("section %u: type %u out of order", index, s.type);
      return info;
    }
    lastOrder = order;
    const std::span<const uint8_t> body = file.subspan(s.offset + 2, s.length - 2);
    bool good = true;
    switch (s.type) {
      case KdSection::Text:
        good = ReadLines(body, info, index);
        break;
      case KdSection::Identity:
        if (body.size() != kKdIdentitySize) {
          info.error = Text("section %u: identity block of %u bytes, not 43", index, unsigned(body.size()));
          good = false;
        }
        break;
      case KdSection::Config:
        // The size test runs first so that bytes 0 to 2 can be read; the first word must repeat
        // the body size.
        if (body.size() < 3 || LoadU16(body.data()) != body.size() || body[2] != 0xB2) {
          info.error =
              Text("section %u: not a configuration block of %u bytes", index, unsigned(body.size()));
          good = false;
        }
        break;
      case KdSection::Frames:
        good = ReadFrames(body, s.offset + 2, info, index);
        break;
      default:
        break;
    }
    if (!good) return info;
    // Reached only when the body passed, so a rejected section is not listed.
    info.sections.push_back(s);
    expected = uint64_t(s.offset) + s.length;
  }
  // The list cannot be empty here, since n is at least 1 and each pass added a section. Frames has
  // the highest rank, so looking at the last section is enough.
  if (info.sections.back().type != KdSection::Frames) {
    info.error = "no frame section";
    return info;
  }
  // Each section was checked against the file end, so expected is at most file.size() and the
  // difference cannot wrap.
  if (expected != file.size()) {
    info.error = Text("%u bytes after the last section", unsigned(file.size() - expected));
    return info;
  }
  info.ok = true;
  return info;
}

}  // namespace nuvix
