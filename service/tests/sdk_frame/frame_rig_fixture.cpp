/*
 * Sets up the service object over the worker rig's backend, with a temporary folder as its common
 * documents, and builds the request bytes that tests pass to Run.
 */
#include "service/tests/sdk_frame/frame_rig.h"

#include <cstdlib>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"

namespace nuvix::test {

FrameRig::FrameRig() : docs_("sdkframe-docs") {
  // Set before the service is built and started, so that its data folder lands in the temporary
  // folder.
  setenv("NUVIX_COMMON_DOCUMENTS", docs_.Path().c_str(), 1);
  service_ = std::make_unique<CTouchService>(Host().Backend(), false);
  service_->Start();
}

FrameRig::~FrameRig() { service_.reset(); }

SdkCommandResult FrameRig::Run(uint8_t command, const std::vector<uint8_t>& data, bool noDevice) {
  return RunSdkFrameCommand(*service_, noDevice ? nullptr : &Device(), kClientSlot, kClientTag, command,
                            data);
}

std::vector<uint8_t> WithId(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> d(4, 0);
  d.insert(d.end(), bytes.begin(), bytes.end());
  return d;
}

std::vector<uint8_t> FileRequest(std::span<const uint8_t> file) {
  std::vector<uint8_t> d(8, 0);
  // Bytes 0 to 3 stay the zero identifier; the length fills bytes 4 to 7.
  StoreU32(&d[4], uint32_t(file.size()));
  d.insert(d.end(), file.begin(), file.end());
  return d;
}

std::vector<uint8_t> OtherBlob() {
  sim::KspProfile profile;
  profile.coreType = 1;
  profile.xNodes = 24;
  profile.yNodes = 16;
  sim::KspResult r = sim::GenerateKsp(profile);
  return r.blob;
}

}  // namespace nuvix::test
