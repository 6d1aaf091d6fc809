# Writes OUT, a C++ file that embeds the program WORKER byte for byte (the launcher's
# "RES_DATA" entry 200) and records its size.
file(SIZE "${WORKER}" size)
if(WORKER MATCHES "[\\\"\n]")
  message(FATAL_ERROR "cannot embed ${WORKER}: its path holds a quote, backslash or line end")
endif()
set(path "${WORKER}")
file(WRITE "${OUT}" "// Generated from ${WORKER} when the launcher is built; do not edit.
#include \"remover/worker_image.h\"

#include <cstddef>

__asm__(\".section .rodata.nuvix_worker,\\\"a\\\",@progbits\\n\"
        \".balign 16\\n\"
        \".globl nuvix_worker_begin\\n.hidden nuvix_worker_begin\\nnuvix_worker_begin:\\n\"
        \".incbin \\\"${path}\\\"\\n\"
        \".globl nuvix_worker_end\\n.hidden nuvix_worker_end\\nnuvix_worker_end:\\n\"
        \".previous\\n\");

extern \"C\" const uint8_t nuvix_worker_begin[];
extern \"C\" const uint8_t nuvix_worker_end[];

namespace nuvix::remover {

std::span<const uint8_t> EmbeddedWorker() {
  constexpr size_t kBuiltSize = ${size};
  const size_t size = size_t(nuvix_worker_end - nuvix_worker_begin);
  if (size != kBuiltSize) return {};
  return {nuvix_worker_begin, size};
}

}  // namespace nuvix::remover
")
