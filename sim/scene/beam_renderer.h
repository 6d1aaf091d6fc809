#pragma once
// The physical model of the frame: what each beam's receiver sees. A beam's light fills a band
// one beam pitch wide around the line between its emitter and receiver; an opaque contact on
// that band casts a shadow over part of its width. The covered share of the band's width is
// computed exactly (every ray of the band that meets a contact between the two end points is
// dark), and the beam's level drops in proportion.
#include <cstdint>
#include <span>
#include <vector>

#include "sim/ksp/beam_model.h"
#include "sim/scene/scene.h"

namespace nuvix::sim {

// Share (0..1) of the band of width bandWidth around the segment a-b whose rays meet any of
// the contacts between a and b. Overlapping contacts are counted once.
double CoveredFraction(PointD a, PointD b, double bandWidth, std::span<const Contact> contacts);

// Share (0..1) of the rays of a band that meet any of the contacts: the rays run from the
// segment a0-a1 to the segment b0-b1, the ray at t from a0 + t(a1 - a0) to b0 + t(b1 - b0).
double CoveredBandFraction(PointD a0, PointD a1, PointD b0, PointD b1, std::span<const Contact> contacts);

struct RenderOptions {
  double leak = 0.02;  // light share a fully covered beam still sees
  double noise = 0;    // +- amplitude of per-frame noise
  uint32_t seed = 1;
};

// Unblocked level of every beam: ambient +- spread, fixed per beam by the seed.
std::vector<double> AmbientLevels(size_t beams, double ambient, double spread, uint32_t seed);

// The unblocked levels under a changed light (factor: the light's level over the ambient): every
// beam's level in proportion to its own, held within 1..255 as AmbientLevels holds it.
void LitLevels(std::span<const double> ambient, double factor, std::span<double> out);

// Does the frame light this beam for a scan-mode word? Its line's level must not exceed the
// requested level (top three bits), and when the word names only some zones, the beam must
// cross one of them (a beam that crosses no zone is lit whenever its level is).
bool BeamScanned(const BeamModel& model, const ModelBeam& beam, uint32_t scanModeWord);

// Raw level of one beam: 0 when not scanned; else ambient x (1 - covered x (1 - leak)) plus
// noise, rounded and held within 1..255, so a blocked beam reads small but never 0.
uint8_t BeamLevel(double ambient, double covered, const RenderOptions& opt, uint32_t frameIndex,
                  uint32_t beam);

// Writes one level per beam into payload (payload.size() >= model.beams.size()).
void RenderLevels(const BeamModel& model, std::span<const Contact> contacts, std::span<const double> ambient,
                  uint32_t scanModeWord, const RenderOptions& opt, uint32_t frameIndex,
                  std::span<uint8_t> payload);

}  // namespace nuvix::sim
