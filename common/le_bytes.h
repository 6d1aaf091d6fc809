#pragma once
// Little-endian byte codecs over spans. Every wire and file record is read and written
// through these, field by field; no record is ever cast onto a buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace nuvix {

inline uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t LoadU64(const uint8_t* p) { return uint64_t(LoadU32(p)) | (uint64_t(LoadU32(p + 4)) << 32); }
inline int16_t LoadI16(const uint8_t* p) { return int16_t(LoadU16(p)); }
inline int32_t LoadI32(const uint8_t* p) { return int32_t(LoadU32(p)); }
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void StoreU64(uint8_t* p, uint64_t v) {
  StoreU32(p, uint32_t(v));
  StoreU32(p + 4, uint32_t(v >> 32));
}
inline void StoreI16(uint8_t* p, int16_t v) { StoreU16(p, uint16_t(v)); }
inline void StoreI32(uint8_t* p, int32_t v) { StoreU32(p, uint32_t(v)); }

// Sequential reader with bounds checks. A read past the end sets !ok() and yields 0;
// once failed it stays failed, so a parser can check once at the end of a record.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
  ByteReader(const uint8_t* p, size_t n) : data_(p, n) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t size() const { return data_.size(); }
  size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  std::span<const uint8_t> data() const { return data_; }

  // Moves to an absolute offset; fails when it lies past the end.
  bool Seek(size_t off) {
    if (!ok_ || off > data_.size()) return Fail();
    pos_ = off;
    return true;
  }
  bool Skip(size_t n) {
    if (!Has(n)) return Fail();
    pos_ += n;
    return true;
  }
  bool Has(size_t n) const { return ok_ && n <= data_.size() - pos_; }

  uint8_t U8() { return Has(1) ? data_[pos_++] : (Fail(), 0); }
  int8_t I8() { return int8_t(U8()); }
  uint16_t U16() { return Take<uint16_t>(2, LoadU16); }
  int16_t I16() { return int16_t(U16()); }
  uint32_t U32() { return Take<uint32_t>(4, LoadU32); }
  int32_t I32() { return int32_t(U32()); }
  uint64_t U64() { return Take<uint64_t>(8, LoadU64); }
  // Copies n bytes out; on failure the destination is zero-filled.
  bool Bytes(void* dst, size_t n) {
    if (!Has(n)) {
      if (n) std::memset(dst, 0, n);
      return Fail();
    }
    if (n) std::memcpy(dst, data_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  std::span<const uint8_t> Span(size_t n) {
    if (!Has(n)) {
      Fail();
      return {};
    }
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  template <class T, class F>
  T Take(size_t n, F load) {
    if (!Has(n)) {
      Fail();
      return 0;
    }
    T v = load(data_.data() + pos_);
    pos_ += n;
    return v;
  }
  bool Fail() {
    ok_ = false;
    return false;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Sequential writer into a fixed span with bounds checks; a write past the end sets !ok()
// and writes nothing.
class ByteWriter {
 public:
  explicit ByteWriter(std::span<uint8_t> out) : out_(out) {}
  ByteWriter(uint8_t* p, size_t n) : out_(p, n) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t size() const { return out_.size(); }
  bool Has(size_t n) const { return ok_ && n <= out_.size() - pos_; }
  bool Seek(size_t off) {
    if (!ok_ || off > out_.size()) return Fail();
    pos_ = off;
    return true;
  }

  bool U8(uint8_t v) {
    if (!Has(1)) return Fail();
    out_[pos_++] = v;
    return true;
  }
  bool I8(int8_t v) { return U8(uint8_t(v)); }
  bool U16(uint16_t v) {
    if (!Has(2)) return Fail();
    StoreU16(&out_[pos_], v);
    pos_ += 2;
    return true;
  }
  bool I16(int16_t v) { return U16(uint16_t(v)); }
  bool U32(uint32_t v) {
    if (!Has(4)) return Fail();
    StoreU32(&out_[pos_], v);
    pos_ += 4;
    return true;
  }
  bool I32(int32_t v) { return U32(uint32_t(v)); }
  bool U64(uint64_t v) {
    if (!Has(8)) return Fail();
    StoreU64(&out_[pos_], v);
    pos_ += 8;
    return true;
  }
  bool Bytes(const void* src, size_t n) {
    if (!Has(n)) return Fail();
    if (n) std::memcpy(&out_[pos_], src, n);
    pos_ += n;
    return true;
  }
  bool Zeros(size_t n) {
    if (!Has(n)) return Fail();
    if (n) std::memset(&out_[pos_], 0, n);
    pos_ += n;
    return true;
  }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }
  std::span<uint8_t> out_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace nuvix
