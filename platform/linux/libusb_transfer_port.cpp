#include "platform/linux/libusb_transfer_port.h"

#include <chrono>
#include <vector>

namespace nuvix {

namespace {

using Clock = std::chrono::steady_clock;

// Room kept for OUT data and for draining: the link's largest piece is 64 KiB.
constexpr size_t kTransferRoom = 64 * 1024;

void LIBUSB_CALL TransferDone(libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }

class LibusbTransferPort : public BulkPort {
 public:
  LibusbTransferPort(const LibusbCalls& calls, libusb_context* ctx, libusb_device_handle* h, int ifnum,
                     BulkPipes pipes, libusb_transfer* in, libusb_transfer* out)
      : calls_(calls), ctx_(ctx), handle_(h), ifnum_(ifnum), pipes_(pipes), in_(in), out_(out) {
    outData_.reserve(kTransferRoom);
    scratch_.resize(kTransferRoom);
  }
  ~LibusbTransferPort() override {
    calls_.freeTransfer(in_);
    calls_.freeTransfer(out_);
    calls_.releaseInterface(handle_, ifnum_);
    calls_.close(handle_);
    calls_.exit(ctx_);
  }

  int Write(std::span<const uint8_t> data, uint32_t timeoutMs) override {
    outData_.assign(data.begin(), data.end());  // libusb wants a writable buffer; no allocation up to 64 KiB
    return Transfer(out_, pipes_.out, outData_.data(), outData_.size(), timeoutMs);
  }
  int Read(std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    int n = Transfer(in_, pipes_.in, buffer.data(), buffer.size(), timeoutMs);
    // A read that filled its buffer may have left the rest of the frame's data behind.
    if (n == int(buffer.size())) mayHoldStale_ = true;
    return n;
  }
  // Bulk IN has no "is anything waiting" query: draining costs a short timed read. It is
  // done only when stale input can be there: before the first command, after a transfer
  // that failed or timed out (its reply may come late), or after a read that filled its
  // buffer.
  void DrainInput() override {
    if (!mayHoldStale_) return;
    for (int i = 0; i < 64; ++i)
      if (Transfer(in_, pipes_.in, scratch_.data(), scratch_.size(), 2) <= 0) break;
    mayHoldStale_ = false;
  }

 private:
  // One transfer on t; returns its count, or -1 on failure, stall, overflow or time-out. The
  // transfer is finished (completed, timed out or cancelled, and reaped) before this returns.
  int Transfer(libusb_transfer* t, uint8_t endpoint, uint8_t* buf, size_t len, uint32_t timeoutMs) {
    if (len > 0x7FFFFFFF) return -1;
    int completed = 0;
    bool limited = timeoutMs != 0xFFFFFFFFu;
    libusb_fill_bulk_transfer(t, handle_, endpoint, buf, int(len), TransferDone, &completed,
                              limited ? (timeoutMs == 0 ? 1 : timeoutMs) : 0);
    if (calls_.submitTransfer(t) != 0) {
      mayHoldStale_ = true;
      return -1;
    }
    // libusb cancels a timed-out transfer itself; the guard covers a stuck cancellation.
    auto guard =
        Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0) + std::chrono::milliseconds(250);
    bool cancelled = false;
    while (!completed) {
      timeval tv{0, 100 * 1000};
      int r = calls_.handleEventsTimeoutCompleted(ctx_, &tv, &completed);
      if (!completed && !cancelled &&
          ((limited && Clock::now() > guard) || (r < 0 && r != LIBUSB_ERROR_INTERRUPTED))) {
        calls_.cancelTransfer(t);
        cancelled = true;
      }
    }
    // LIBUSB_TRANSFER_OVERFLOW (the frame sent more than the buffer holds) is a failure too.
    int result = t->status == LIBUSB_TRANSFER_COMPLETED ? t->actual_length : -1;
    if (result < 0) mayHoldStale_ = true;
    return result;
  }

  const LibusbCalls& calls_;
  libusb_context* ctx_;
  libusb_device_handle* handle_;
  int ifnum_;
  BulkPipes pipes_;
  libusb_transfer* in_;
  libusb_transfer* out_;
  std::vector<uint8_t> outData_;
  std::vector<uint8_t> scratch_;
  bool mayHoldStale_ = true;
};

}  // namespace

const LibusbCalls& RealLibusbCalls() {
  static const LibusbCalls calls{libusb_alloc_transfer,
                                 libusb_free_transfer,
                                 libusb_submit_transfer,
                                 libusb_cancel_transfer,
                                 libusb_handle_events_timeout_completed,
                                 libusb_release_interface,
                                 libusb_close,
                                 libusb_exit};
  return calls;
}

std::unique_ptr<BulkPort> MakeLibusbTransferPort(const LibusbCalls& calls, libusb_context* ctx,
                                                 libusb_device_handle* handle, int interfaceNumber,
                                                 BulkPipes pipes) {
  libusb_transfer* in = calls.allocTransfer(0);
  libusb_transfer* out = calls.allocTransfer(0);
  if (in == nullptr || out == nullptr) {
    if (in) calls.freeTransfer(in);
    if (out) calls.freeTransfer(out);
    calls.releaseInterface(handle, interfaceNumber);
    calls.close(handle);
    calls.exit(ctx);
    return nullptr;
  }
  return std::make_unique<LibusbTransferPort>(calls, ctx, handle, interfaceNumber, pipes, in, out);
}

}  // namespace nuvix
