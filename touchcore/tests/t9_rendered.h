#pragma once
// Core type 9 on rendered frames: a scene played on a profile's frame, and the frame's detection
// stages run again on what the core just read.
#include <gtest/gtest.h>

#include <string>

#include "sim/ksp/ksp_generator.h"
#include "sim/ksp/ksp_profile_text.h"
#include "sim/scene/core_scene_driver.h"
#include "sim/scene/scene.h"
#include "touchcore/t9/t9_core.h"

namespace nuvix::t9test {

// Loads the scene on the profile's frame; the driver's core is then a CTouchCoreT9.
inline ::testing::AssertionResult LoadRendered(const std::string& profile, const std::string& sceneText,
                                               sim::CoreSceneDriver* driver) {
  sim::KspProfile p;
  std::string err;
  if (!sim::LoadKspProfile(profile, &p, &err)) return ::testing::AssertionFailure() << err;
  const sim::KspResult ksp = sim::GenerateKsp(p);
  if (!ksp.ok) return ::testing::AssertionFailure() << ksp.error;
  const sim::SceneParseResult scene = sim::ParseScene(sceneText);
  if (!scene.ok) return ::testing::AssertionFailure() << scene.error;
  if (!driver->Load(ksp.blob, scene.scene, {}, &err)) return ::testing::AssertionFailure() << err;
  if (!driver->CoreAs<CTouchCoreT9>()) return ::testing::AssertionFailure() << "not a core type 9 frame";
  return ::testing::AssertionSuccess();
}

// The Shadows and candidates of the frame the core last read, built again.
inline void RebuildCandidates(CTouchCoreT9& c) {
  c.candidates = nullptr;
  c.strip->frameLists[0] = c.strip->frameLists[1] = nullptr;
  c.arena->MarkLow();
  c.ExtractShadows();
  c.BuildCandidates();
}

// Gives the candidates and the frame's low-end records back.
inline void DropCandidates(CTouchCoreT9& c) {
  while (t9::Candidate* k = c.candidates) {
    c.candidates = k->next;
    c.RemoveCandidate(*k);
  }
  c.arena->RewindLowToMark();
}

}  // namespace nuvix::t9test
