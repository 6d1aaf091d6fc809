#pragma once
// TUIO bundles decoded with oscpack's receiver, for the checks of the TUIO sender and
// output: each bundle's messages in order, with their arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "osc/OscReceivedElements.h"

namespace nuvix::test {

struct TuioSet {
  int32_t session = 0;
  float x = 0, y = 0, xSpeed = 0, ySpeed = 0, accel = 0;
};

struct TuioBundle {
  bool immediate = false;
  std::vector<std::string> order;  // first argument of each message: source, alive, set, fseq
  std::string source;
  std::vector<int32_t> alive;
  std::vector<TuioSet> sets;
  int32_t fseq = -1;
  bool wellFormed = false;  // the address of every message was /tuio/2Dcur and the types fit
};

// Decodes one datagram; a malformed one gives a bundle with wellFormed false.
inline TuioBundle DecodeTuio(const char* data, size_t size) {
  TuioBundle b;
  try {
    osc::ReceivedPacket packet(data, osc::osc_bundle_element_size_t(size));
    if (!packet.IsBundle()) return b;
    osc::ReceivedBundle bundle(packet);
    b.immediate = bundle.TimeTag() == 1;
    for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
      if (e->IsBundle()) return b;
      osc::ReceivedMessage m(*e);
      if (std::string(m.AddressPattern()) != "/tuio/2Dcur") return b;
      auto a = m.ArgumentsBegin();
      const std::string word = a->AsString();
      ++a;
      b.order.push_back(word);
      if (word == "source") {
        b.source = a->AsString();
      } else if (word == "alive") {
        for (; a != m.ArgumentsEnd(); ++a) b.alive.push_back(a->AsInt32());
      } else if (word == "set") {
        TuioSet s;
        s.session = (a++)->AsInt32();
        s.x = (a++)->AsFloat();
        s.y = (a++)->AsFloat();
        s.xSpeed = (a++)->AsFloat();
        s.ySpeed = (a++)->AsFloat();
        s.accel = (a++)->AsFloat();
        if (a != m.ArgumentsEnd()) return b;
        b.sets.push_back(s);
      } else if (word == "fseq") {
        b.fseq = a->AsInt32();
      } else {
        return b;
      }
    }
    b.wellFormed = true;
  } catch (const osc::Exception& e) {
    ADD_FAILURE() << "oscpack refused the datagram: " << e.what();
  }
  return b;
}

// The order every TUIO 1.1 bundle keeps: source, alive, set..., fseq.
inline bool InTuioOrder(const TuioBundle& b) {
  if (b.order.size() < 3 || b.order[0] != "source" || b.order[1] != "alive" || b.order.back() != "fseq")
    return false;
  for (size_t i = 2; i + 1 < b.order.size(); ++i)
    if (b.order[i] != "set") return false;
  return true;
}

}  // namespace nuvix::test
