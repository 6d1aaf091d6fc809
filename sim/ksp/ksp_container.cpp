/*
 * Packs three sections behind a fixed head and takes such a blob apart again. Both directions use
 * the same head layout: format mark, version, total size, then an offset and a length for each
 * section. Splitting copies nothing, so its result is valid only while the caller's bytes are.
 */
#include "sim/ksp/ksp_container.h"

#include <algorithm>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_records.h"

namespace nuvix::sim {

std::vector<uint8_t> AssembleKsp(const std::vector<uint8_t>& s1, const std::vector<uint8_t>& s2,
                                 const std::vector<uint8_t>& s3) {
  // Sections of 10, 20 and 30 bytes behind the 30-byte head start at 30, 40 and 60, for a total of
  // 90.
  const size_t o1 = kKspHeaderSize, o2 = o1 + s1.size(), o3 = o2 + s2.size(), total = o3 + s3.size();
  std::vector<uint8_t> blob(total, 0);
  uint8_t* p = blob.data();
  p[0] = kKspFormatMark;
  p[1] = kKspFormatVersion;
  StoreI32(p + 2, int32_t(total));
  StoreI32(p + 6, int32_t(o1));
  StoreI32(p + 10, int32_t(s1.size()));
  StoreI32(p + 14, int32_t(o2));
  StoreI32(p + 18, int32_t(s2.size()));
  StoreI32(p + 22, int32_t(o3));
  StoreI32(p + 26, int32_t(s3.size()));
  std::copy(s1.begin(), s1.end(), blob.begin() + std::ptrdiff_t(o1));
  std::copy(s2.begin(), s2.end(), blob.begin() + std::ptrdiff_t(o2));
  std::copy(s3.begin(), s3.end(), blob.begin() + std::ptrdiff_t(o3));
  return blob;
}

std::optional<KspSections> SplitKsp(std::span<const uint8_t> blob, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return std::nullopt;
  };
  if (blob.size() <= kKspHeaderSize) return fail("blob not longer than its head");
  const uint8_t* p = blob.data();
  if (p[0] != kKspFormatMark) return fail("not a HardwareData blob (format mark)");
  const int64_t total = LoadI32(p + 2);
  const int64_t o1 = LoadI32(p + 6), n1 = LoadI32(p + 10);
  const int64_t o2 = LoadI32(p + 14), n2 = LoadI32(p + 18);
  const int64_t o3 = LoadI32(p + 22), n3 = LoadI32(p + 26);
  // The total may be smaller than the blob; bytes behind it are ignored.
  if (total <= int64_t(kKspHeaderSize) || total > int64_t(blob.size()))
    return fail("total size out of range");
  // Must precede the order check, which a negative length could pass before turning into a huge
  // size_t below.
  if (n1 < 0 || n2 < 0 || n3 < 0) return fail("negative section length");
  // Gaps between sections are allowed, overlaps are not.
  if (o1 < int64_t(kKspHeaderSize) || o1 + n1 > o2 || o2 + n2 > o3 || o3 + n3 > total)
    return fail("sections out of order or past the total");
  return KspSections{blob.subspan(size_t(o1), size_t(n1)), blob.subspan(size_t(o2), size_t(n2)),
                     blob.subspan(size_t(o3), size_t(n3))};
}

}  // namespace nuvix::sim
