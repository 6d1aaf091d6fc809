#pragma once
// Field tables: a record's scalar fields described once, as constexpr arrays of descriptors
// (name, wire type, offset in the record's stored layout, how to reach the member), and the
// walkers that the byte codecs, the views and the text forms run over them.
//
// An encoding that keeps the stored layout of a run of fields walks a slice of the table
// (FieldSlice) at a base offset; an encoding with its own order or subset names its fields in
// wire order (FieldLayout), packed one after the other. Values are moved as little-endian
// bytes through common/le_bytes.h; no record is ever cast onto a buffer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>

#include "common/le_bytes.h"

namespace nuvix {

enum class WireType : uint8_t { U8, I8, U16, I16, U32, I32 };

constexpr size_t WireWidth(WireType t) {
  switch (t) {
    case WireType::U8:
    case WireType::I8:
      return 1;
    case WireType::U16:
    case WireType::I16:
      return 2;
    case WireType::U32:
    case WireType::I32:
      return 4;
  }
  return 0;
}

template <class T>
constexpr WireType WireTypeOf() {
  if constexpr (std::is_same_v<T, uint8_t>)
    return WireType::U8;
  else if constexpr (std::is_same_v<T, int8_t>)
    return WireType::I8;
  else if constexpr (std::is_same_v<T, uint16_t>)
    return WireType::U16;
  else if constexpr (std::is_same_v<T, int16_t>)
    return WireType::I16;
  else if constexpr (std::is_same_v<T, uint32_t>)
    return WireType::U32;
  else {
    static_assert(std::is_same_v<T, int32_t>, "fields are 8-, 16- or 32-bit integers");
    return WireType::I32;
  }
}

template <class Rec>
struct FieldDesc {
  std::string_view name;  // the field's name: the KCF element (or attribute) that holds it
  WireType type;
  uint16_t offset;  // in the record's stored layout
  int64_t (*get)(const Rec&);
  void (*set)(Rec&, int64_t);  // keeps the low bits that fit the member

  constexpr size_t width() const { return WireWidth(type); }
  constexpr size_t end() const { return offset + width(); }
};

namespace field_detail {
template <class>
struct Member;
template <class C, class T>
struct Member<T C::*> {
  using Record = C;
  using Type = T;
};
template <auto M>
using RecordOf = typename Member<decltype(M)>::Record;
template <auto M>
using TypeOf = typename Member<decltype(M)>::Type;

template <auto M>
int64_t Get(const RecordOf<M>& r) {
  return int64_t(r.*M);
}
template <auto M>
void Set(RecordOf<M>& r, int64_t v) {
  r.*M = static_cast<TypeOf<M>>(v);
}

// Reached only when a layout names a field its table does not have: not a constant
// expression, so such a layout does not compile.
inline void FieldNameNotInTable() {}
}  // namespace field_detail

// The descriptor of member M, stored at offset.
template <auto M>
constexpr FieldDesc<field_detail::RecordOf<M>> Field(std::string_view name, uint16_t offset) {
  return {name, WireTypeOf<field_detail::TypeOf<M>>(), offset, &field_detail::Get<M>, &field_detail::Set<M>};
}

template <class Rec, size_t N>
constexpr size_t FieldIndex(const std::array<FieldDesc<Rec>, N>& table, std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (table[i].name == name) return i;
  field_detail::FieldNameNotInTable();
  return N;
}

template <class Rec, size_t N>
constexpr const FieldDesc<Rec>& FieldNamed(const std::array<FieldDesc<Rec>, N>& table,
                                           std::string_view name) {
  return table[FieldIndex(table, name)];
}

// The fields first through last, in table order.
template <class Rec, size_t N>
constexpr std::span<const FieldDesc<Rec>> FieldSlice(const std::array<FieldDesc<Rec>, N>& table,
                                                     std::string_view first, std::string_view last) {
  const size_t a = FieldIndex(table, first);
  const size_t b = FieldIndex(table, last);
  return std::span<const FieldDesc<Rec>>(table).subspan(a, b - a + 1);
}

// True when the table's fields follow one another without gaps from its first offset.
template <class Rec, size_t N>
constexpr bool FieldsArePacked(const std::array<FieldDesc<Rec>, N>& table) {
  for (size_t i = 1; i < N; ++i)
    if (table[i].offset != table[i - 1].end()) return false;
  return true;
}

// A field placed in an encoding of its own.
template <class Rec>
struct FieldAt {
  const FieldDesc<Rec>* field = nullptr;
  uint16_t offset = 0;  // in that encoding
};

// The named fields in the order given, packed one after the other from start.
template <class Rec, size_t N, size_t K>
constexpr std::array<FieldAt<Rec>, K> FieldLayout(const std::array<FieldDesc<Rec>, N>& table,
                                                  const std::string_view (&names)[K], size_t start = 0) {
  std::array<FieldAt<Rec>, K> out{};
  size_t at = start;
  for (size_t i = 0; i < K; ++i) {
    out[i].field = &FieldNamed(table, names[i]);
    out[i].offset = uint16_t(at);
    at += out[i].field->width();
  }
  return out;
}

template <class Rec, size_t K>
constexpr size_t LayoutEnd(const std::array<FieldAt<Rec>, K>& layout) {
  return K == 0 ? 0 : layout[K - 1].offset + layout[K - 1].field->width();
}

template <class Rec, size_t K>
constexpr size_t LayoutOffset(const std::array<FieldAt<Rec>, K>& layout, std::string_view name) {
  for (const FieldAt<Rec>& f : layout)
    if (f.field->name == name) return f.offset;
  field_detail::FieldNameNotInTable();
  return 0;
}

// ---- walkers ----

template <class Rec>
void StoreField(const FieldDesc<Rec>& f, const Rec& r, uint8_t* p) {
  const int64_t v = f.get(r);
  switch (f.width()) {
    case 1:
      p[0] = uint8_t(v);
      break;
    case 2:
      StoreU16(p, uint16_t(v));
      break;
    default:
      StoreU32(p, uint32_t(v));
      break;
  }
}

template <class Rec>
void LoadField(const FieldDesc<Rec>& f, const uint8_t* p, Rec& r) {
  int64_t v = 0;
  switch (f.type) {
    case WireType::U8:
      v = p[0];
      break;
    case WireType::I8:
      v = int8_t(p[0]);
      break;
    case WireType::U16:
      v = LoadU16(p);
      break;
    case WireType::I16:
      v = LoadI16(p);
      break;
    case WireType::U32:
      v = LoadU32(p);
      break;
    case WireType::I32:
      v = LoadI32(p);
      break;
  }
  f.set(r, v);
}

namespace field_detail {
template <class Rec>
constexpr const FieldDesc<Rec>& DescOf(const FieldDesc<Rec>& f) {
  return f;
}
template <class Rec>
constexpr const FieldDesc<Rec>& DescOf(const FieldAt<Rec>& f) {
  return *f.field;
}
template <class Rec>
constexpr size_t OffsetOf(const FieldDesc<Rec>& f, size_t base) {
  return f.offset - base;
}
template <class Rec>
constexpr size_t OffsetOf(const FieldAt<Rec>& f, size_t base) {
  return f.offset - base;
}

template <class Fields>
bool Fit(const Fields& fields, size_t bytes, size_t base) {
  for (const auto& f : fields)
    if (OffsetOf(f, base) + DescOf(f).width() > bytes) return false;
  return true;
}
}  // namespace field_detail

// Writes the fields of r into out, each at its offset less base (a slice of a table at its
// stored offsets, or a FieldLayout). False, writing nothing, when one would not fit.
template <class Fields, class Rec>
bool StoreFields(const Fields& fields, const Rec& r, std::span<uint8_t> out, size_t base = 0) {
  if (!field_detail::Fit(fields, out.size(), base)) return false;
  for (const auto& f : fields)
    StoreField(field_detail::DescOf(f), r, out.data() + field_detail::OffsetOf(f, base));
  return true;
}

// Reads the fields into r from in, as StoreFields places them. False, r untouched, when one
// would lie past the end of in.
template <class Fields, class Rec>
bool LoadFields(const Fields& fields, std::span<const uint8_t> in, Rec& r, size_t base = 0) {
  if (!field_detail::Fit(fields, in.size(), base)) return false;
  for (const auto& f : fields)
    LoadField(field_detail::DescOf(f), in.data() + field_detail::OffsetOf(f, base), r);
  return true;
}

// Copies the fields from one record to another of the same kind.
template <class Fields, class Rec>
void CopyFields(const Fields& fields, const Rec& from, Rec& to) {
  for (const auto& f : fields) field_detail::DescOf(f).set(to, field_detail::DescOf(f).get(from));
}

// True when two field lists have the same length and the same wire type at the same place
// (each list's offsets taken less its base).
template <class A, class B>
constexpr bool SamePlaces(const A& a, size_t baseA, const B& b, size_t baseB) {
  if (std::size(a) != std::size(b)) return false;
  auto j = std::begin(b);
  for (const auto& f : a) {
    if (field_detail::DescOf(f).type != field_detail::DescOf(*j).type ||
        field_detail::OffsetOf(f, baseA) != field_detail::OffsetOf(*j, baseB))
      return false;
    ++j;
  }
  return true;
}

// Copies between two kinds of record that carry the same fields: the i-th field of toFields
// takes the value of the i-th field of fromFields (lists checked with SamePlaces).
template <class FromFields, class From, class ToFields, class To>
void CopyPairedFields(const FromFields& fromFields, const From& from, const ToFields& toFields, To& to) {
  auto t = std::begin(toFields);
  for (const auto& f : fromFields) {
    field_detail::DescOf(*t).set(to, field_detail::DescOf(f).get(from));
    ++t;
  }
}

}  // namespace nuvix
