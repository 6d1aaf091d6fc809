// Track association of core type 6: the frame's regions are paired with the live Tracks by
// distance, matched, and every matched Track takes a weighted, velocity-tested measurement
// (a jump is held one frame as a branch); unmatched regions start Tracks, unmatched Tracks
// coast, every Track steps its state, and identifiers are handed out within the touch
// rectangles and the maximum touches.
#include <algorithm>
#include <new>

#include "common/le_bytes.h"
#include "touchcore/geometry/strip_geometry.h"
#include "touchcore/shared/touch_zone.h"
#include "touchcore/t6/t6_regions.h"

namespace nuvix::t6 {

// Ties a Track to a touch rectangle it lies in. The nodes are scratch, so AssignIdentifiers clears
// tr->rects before it returns.
struct RectNode {
  TouchRectArea* rect;
  RectNode* next;
};

// Tracks near each other that move alike, matched together (one frame, in scratch).
struct ClusterMember {
  Track* track;
  ClusterMember* next;
};
struct Cluster {
  // Union of the members' predicted positions, widened by t.clusterReach on each side; JoinCluster
  // tests a new Track's box against it.
  int16_t x0, x1, y0, y1;
  ClusterMember* head;
  // Lets JoinCluster append and merge without a walk, so SortMembers has to set it again after
  // reordering.
  ClusterMember* tail;
  Cluster* next;
};

namespace {

using namespace track_state;

// Squares are taken in 64 bits and compared with squared radii, so no root is needed: offsets 3
// and 4 give 25. It serves velocities as well as positions.
int64_t Dist2(int x1, int y1, int x2, int y2) {
  const int64_t dx = x1 - x2, dy = y1 - y2;
  return dx * dx + dy * dy;
}

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, INT32_MAX)); }
int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// (b x + a y) / (a + b), exact in wide arithmetic; a + b > 0.
int16_t WeightedMean(int32_t b, int16_t x, int32_t a, int16_t y) {
  // The farther a measurement lies from the prediction, the larger its weight b. With b 300, x
  // 100, a 100 and y 60 the result is 36000 / 400 = 90.
  WideValue wx{}, wy{};
  WideMul(x, b, &wx);
  WideMul(y, a, &wy);
  WideAdd(&wx, &wy);
  int32_t q = 0;
  const int64_t d = int64_t(a) + b;
  // Two zero weights leave nothing to divide by; the callers pass the predicted coordinate as y
  // and get it back.
  if (d <= 0) return y;
  // Weights beyond the wide product's exact range keep their ratio at a smaller scale.
  if (b > 0xFFFF || a > 0xFFFF || d > INT32_MAX) {
    const int64_t n = int64_t(b) * x + int64_t(a) * y;
    return Clamp16(n / d);
  }
  WideDiv(&wy, int32_t(d), &q);
  return Clamp16(q);
}

// Inserts p into a list sorted by ascending distance, behind equal ones.
void InsertSorted(Pair*& head, Pair* p, Pair* Pair::*link) {
  // The cursor points at the link to rewrite, so inserting at the head is no special case. The
  // member pointer picks the list, which lets one Pair sit in three lists at once.
  Pair** at = &head;
  while (*at && (*at)->distance2 <= p->distance2) at = &((*at)->*link);
  p->*link = *at;
  *at = p;
}

// Needs a region with a point. PairsForTrack skips regions without one and NewTrack refuses them,
// so a region reached through a Pair has it.
const RegionPoint& PointOf(const CandidateRegion* r) { return *r->point; }

// Sorts a few entries in place, equal ones keeping their order, without a buffer from the
// heap (std::stable_sort takes one).
template <class T, class Less>
void StableSortFew(T* first, int n, Less less) {
  // Insertion sort: an entry moves forward only past strictly greater ones, which keeps equal ones
  // in order.
  for (int i = 1; i < n; ++i) {
    T v = first[i];
    int j = i;
    for (; j > 0 && less(v, first[j - 1]); --j) first[j] = first[j - 1];
    first[j] = v;
  }
}

void MovePolygon(StripPolygon* p, int dx, int dy) {
  if (!p || (!dx && !dy)) return;
  if (VertexNode* ring = p->ring) {
    VertexNode* v = ring;
    // Stops at the ring's start or at a null link, whichever comes first.
    do {
      v->x = Clamp16(v->x + dx);
      v->y = Clamp16(v->y + dy);
      v = v->next;
    } while (v && v != ring);
  }
  // The box has to follow the vertices, because BoxesMeet and the test in UpdateTrack read the box
  // and not the ring.
  p->minX = Clamp16(p->minX + dx), p->maxX = Clamp16(p->maxX + dx);
  p->minY = Clamp16(p->minY + dy), p->maxY = Clamp16(p->maxY + dy);
}

bool BoxesMeet(const StripPolygon* a, const StripPolygon* b) {
  return a && b && a->minX <= b->maxX && b->minX <= a->maxX && a->minY <= b->maxY && b->minY <= a->maxY;
}

// A region names the Pair that won it. A piece taken by AbsorbPieces also has a holder here,
// though that Track's own matched names a different Pair.
Track* Holder(const CandidateRegion* r) { return r->matched ? r->matched->track : nullptr; }

// Takes the region even if it is held: the old holder is left unmatched and the Track's former
// region becomes free, so both ends agree on p afterwards.
void Match(Pair* p) {
  if (Track* old = Holder(p->region)) old->matched = nullptr;
  if (p->track->matched) p->track->matched->region->matched = nullptr;
  p->track->matched = p;
  p->region->matched = p;
}

void Unmatch(Track* tr) {
  if (!tr->matched) return;
  tr->matched->region->matched = nullptr;
  tr->matched = nullptr;
}

}  // namespace

// Returns 1 while the evidence for a touch is weak. Missing lines of 64 or more decide first,
// whatever the age; after that, full exclusive support, enough age with matches, or a large
// well-supported area gives 0.
uint16_t CTouchCoreT6::Doubtful(const Track* tr) const {
  const int missing = tr->missingLines, settled = tr->settledMembers, excl = tr->exclusiveMembers;
  if (missing >= 64) return 1;
  if (missing == 0 && settled > 3 && excl >= settled) return 0;
  if (tr->age > 33 && tr->matchedFrames > 2) return 0;
  // With lines missing, more than half of the settled members must be exclusive: 6 settled need 4,
  // since 3 > 3 fails. A Track with no matched frame yet needs as many exclusive as settled.
  if (settled >= 6 && excl > 0 && tr->report.rawArea >= t.smallTrackArea &&
      (missing == 0 || excl > settled / 2) && (tr->matchedFrames > 0 || excl >= settled))
    return 0;
  return 1;
}

// Appends to a ring whose newest node points to the oldest, the order FreeTrack walks. The doubt
// mark is fixed from the Track's counters at this moment. Callers here ignore false, so a full
// arena costs a history point and not the Track.
bool CTouchCoreT6::AddSample(Track* tr, int16_t x, int16_t y, uint16_t time) {
  auto* n = static_cast<SampleNode*>(arena->TakeLow(ArenaKind::Header, sizeof(SampleNode)));
  if (!n) return false;
  *n = SampleNode{x, y, time, Doubtful(tr), nullptr};
  if (SampleNode* newest = tr->samples) {
    n->next = newest->next;
    newest->next = n;
  } else {
    n->next = n;
  }
  tr->samples = n;
  return true;
}

// Enters one scratch record into the region's, the Track's and the frame's list, each sorted by
// distance. The head of a Track's or region's list is therefore its nearest partner, which the
// matching steps rely on.
Pair* CTouchCoreT6::AddPair(CandidateRegion* r, Track* tr, int32_t distance2) {
  void* mem = arena->TakeScratch(ArenaKind::Record, sizeof(Pair));
  if (!mem) return nullptr;
  auto* p = new (mem) Pair{distance2, r, tr, nullptr, nullptr, nullptr};
  InsertSorted(r->pairs, p, &Pair::nextOfRegion);
  InsertSorted(tr->pairs, p, &Pair::nextOfTrack);
  auto*& all = reinterpret_cast<Pair*&>(pairs);
  InsertSorted(all, p, &Pair::next);
  return p;
}

void CTouchCoreT6::PairsForTrack(Track* tr) {
  for (CandidateRegion* r = candidates; r; r = r->next) {
    if (!r->point) continue;
    const RegionPoint& q = PointOf(r);
    const int64_t d = Dist2(q.x, q.y, tr->predictedX, tr->predictedY);
    bool near = d < t.gateRadius2;
    // An open branch widens the search to twice the gate radius, provided the point is within the
    // gate of the branch's prediction. With a radius of 100, a point 150 away passes only that
    // way. The stored distance is still the one from the Track's own prediction.
    if (!near && tr->branch && d < 4 * t.gateRadius2)
      near = Dist2(q.x, q.y, tr->branch->predictedX, tr->branch->predictedY) < t.gateRadius2;
    // When scratch runs out the search ends here, and the pairs already entered stay usable.
    if (near && !AddPair(r, tr, Clamp32(d))) return;
  }
}

// Goes from mutual best pairs to weaker claims. Matches made by MatchClusters are respected in the
// first and third pass; the second may take a region from a Track that is not yet kValid.
void CTouchCoreT6::MatchPairs() {
  // 1. Nearest first: a Track's best pair that is also its region's best.
  for (Pair* p = static_cast<Pair*>(pairs); p; p = p->next)
    if (p == p->track->pairs && !p->track->matched && !p->region->matched && p == p->region->pairs) Match(p);

  // Skips pairs whose region is not available and judges just the first one that is. If that one
  // fails the test, the Track stays unmatched, since the return follows either way.
  auto walk = [&](Track* tr, bool unmatchedOnly) {
    for (Pair* p = tr->pairs; p; p = p->nextOfTrack) {
      CandidateRegion* r = p->region;
      const Track* h = Holder(r);
      const bool available =
          !h || (!unmatchedOnly && r->exclusiveMembers && !(h->flags & track_flag::kValid));
      if (!available) continue;
      const RegionPoint& q = PointOf(r);
      // The region must have no nearer Track, or lie within the match radius of the last reported
      // place or of the branch's place. The prediction is not used here.
      const bool take = p == r->pairs || Dist2(q.x, q.y, tr->report.x, tr->report.y) < t.matchRadius2 ||
                        (tr->branch && Dist2(q.x, q.y, tr->branch->x, tr->branch->y) < t.matchRadius2);
      if (take) Match(p);
      return;
    }
  };
  // 2. Reportable and reported Tracks take a free region, or one a doubtful Track holds.
  for (Track* tr = tracks; tr; tr = tr->next) {
    const uint8_t s = tr->report.state;
    if (!tr->matched && s >= kReportable && s <= kLift3) walk(tr, false);
  }
  // 3. Tracks with exclusive members take a free region.
  for (Track* tr = tracks; tr; tr = tr->next)
    if (!tr->matched && tr->exclusiveMembers) walk(tr, true);
}

// A second chance for Tracks that are kReportable or later. A matched one may trade a region
// without exclusive members for a free neighbour that has some; an unmatched one tries its nearest
// region, then reasons from the positions of other Tracks. It runs before AbsorbPieces, which
// clears the region outline that BoxGap reads here.
void CTouchCoreT6::RefineMatch(Track* tr) {
  if (Pair* m = tr->matched) {
    const CandidateRegion* own = m->region;
    if (own->exclusiveMembers) return;
    for (Pair* p = tr->pairs; p; p = p->nextOfTrack) {
      CandidateRegion* r = p->region;
      if (p == m || r->matched || !r->exclusiveMembers) continue;
      if (BoxGap(r->region, own->region) < Pitch()) {
        // Match also frees the old region, which may start a Track of its own later in the frame
        // if nothing else takes it.
        Match(p);
        return;
      }
    }
    return;
  }
  Pair* best = tr->pairs;
  if (!best) return;
  Track* h = Holder(best->region);
  if (!h) {
    Match(best);
    return;
  }
  // A younger holder gives the region up when this Track is not much farther.
  if (h->report.state < tr->report.state &&
      int64_t(best->distance2) <= int64_t(h->matched->distance2) + int64_t(halfPitch) * halfPitch) {
    // The allowance is added to squared distances: with halfPitch 10, a holder at 400 yields to a
    // pair at 500 but not to one at 501. The former holder is left unmatched.
    Match(best);
    return;
  }
  // A swap: the region held by H, shifted by the two Tracks' offset, finds a free region for
  // this Track; or H's own move leads it to a free region and this Track takes the held one.
  for (Pair* p = tr->pairs; p; p = p->nextOfTrack) {
    CandidateRegion* held = p->region;
    Track* holder = Holder(held);
    if (!holder || holder == tr || holder->report.state < kReportable || holder->report.state > kLift3)
      continue;
    // The offset at which this Track is expected from the holder. If the holder is predicted at
    // 100, this Track at 140 and the held region lies at 103, a free region near 143 fits this
    // Track.
    const int dx = tr->predictedX - holder->predictedX, dy = tr->predictedY - holder->predictedY;
    const RegionPoint& h0 = PointOf(held);
    for (Pair* q = tr->pairs; q; q = q->nextOfTrack) {
      if (q->region->matched) continue;
      const RegionPoint& o = PointOf(q->region);
      if (Dist2(o.x - h0.x, o.y - h0.y, dx, dy) < t.mergeRadius2) {
        Match(q);
        return;
      }
    }
    // The mirrored case: the held region at 103 may belong to this Track, and then the holder
    // should find a free region near 63.
    for (Pair* q = holder->pairs; q; q = q->nextOfTrack) {
      if (q->region->matched || !q->region->exclusiveMembers) continue;
      const RegionPoint& o = PointOf(q->region);
      if (Dist2(o.x - h0.x, o.y - h0.y, -dx, -dy) < t.mergeRadius2) {
        // The first call moves the holder and so frees the held region, the second gives that
        // region to this Track; both end up matched.
        Match(q);
        Match(p);
        return;
      }
    }
  }
}

// Gathers free neighbouring regions when the matched one is much smaller than the Track was.
// Marking them as matched keeps AssociateTracks from starting Tracks on them, so this has to run
// before NewTrack and after the matching is settled.
void CTouchCoreT6::AbsorbPieces(Track* tr) {
  Pair* m = tr->matched;
  if (!m || !m->region->point) return;
  CandidateRegion* own = m->region;
  const int64_t trackArea = tr->report.rawArea;
  const int64_t p2 = int64_t(header.beamPitch) * header.beamPitch;
  // One squared beam pitch of shrinkage is tolerated: with a Track area of 900 and a pitch of 5,
  // pieces are sought only when the region is below 875.
  if (int64_t(own->area) + p2 >= trackArea) return;
  int64_t accumulated = own->area;
  int64_t sumX = own->point->x, sumY = own->point->y;
  int n = 1;
  // Nearest first: the Track's pair list is sorted by distance.
  for (Pair* p = tr->pairs; p; p = p->nextOfTrack) {
    CandidateRegion* r = p->region;
    if (r == own || r->matched || !r->point) continue;
    const int32_t gap = (r->region && own->region) ? BoxGap(r->region, own->region) : kNoGap;
    if (gap / 2 >= Pitch() / 2) continue;
    // A piece at zero gap counts in full, one farther off by three quarters: an area of 200 adds
    // 150.
    const int64_t add = gap == 0 ? r->area : int64_t(r->area) * 3 / 4;
    // The total must stay below four thirds of the Track's area. For 900, a sum of 1200 ends the
    // search, and smaller pieces farther away are not tried either.
    if (3 * (accumulated + add) >= 4 * trackArea) break;
    accumulated += add;
    r->flags |= region_flag::kAbsorbed;
    r->matched = p;  // held by the Track, which stays matched by its own pair
    sumX += r->point->x, sumY += r->point->y;
    ++n;
  }
  if (n == 1) return;
  RegionPoint& q = *own->point;
  // The centres are averaged equally, without regard to the area of each piece.
  q.x = Clamp16(sumX / n), q.y = Clamp16(sumY / n);
  // One third new area and two thirds old: 600 gathered for a Track of 900 gives 800.
  own->area = uint32_t((accumulated + 2 * trackArea) / 3);
  q.area = own->area;
  // Without an outline, UpdateTrack shifts the Track's old polygon and keeps its raw size and area
  // instead of copying the shape of a single piece.
  own->region = nullptr;  // scratch, gone with the frame
  // UpdateTrack uses this distance as the weight of the measurement, so it has to follow the moved
  // point.
  m->distance2 = Clamp32(Dist2(q.x, q.y, tr->predictedX, tr->predictedY));
  UpdateTrack(tr);
  // Makes the update loop in AssociateTracks skip this Track, which would otherwise take the same
  // measurement twice.
  tr->matchMark = 0;
}

// Blends measurement and prediction, derives a velocity and tests how far it departs from the old
// one. An ordinary step is taken at once; a jump opens a branch and waits; the next matched frame
// then confirms the branch, drops it or splits it off as a Track.
void CTouchCoreT6::UpdateTrack(Track* tr) {
  Pair* m = tr->matched;
  if (!m) return;
  CandidateRegion* r = m->region;
  const RegionPoint& q = PointOf(r);
  // At least 1, because it is a divisor below. AgeTracks has already added the current frame's
  // interval.
  int32_t dt = std::max<int32_t>(1, tr->sinceMeasurement);
  // A region with 64 or more missing lines leaves the prediction four times its usual weight.
  const int32_t a = r->missingLines >= 64 ? 4 * t.blendWeight : t.blendWeight;
  // The squared distance is the measurement's weight, so small jitter is damped and real motion
  // passes. With a blend weight of 100 and a prediction of 0, a point at 10 gives 5 and a point at
  // 30 gives 27.
  int16_t fx = WeightedMean(m->distance2, q.x, a, tr->predictedX);
  int16_t fy = WeightedMean(m->distance2, q.y, a, tr->predictedY);
  const int32_t ovx = tr->velocityX, ovy = tr->velocityY;
  // Velocity is in 1/32 of a unit per time step, so 6 units in 12 steps give 16. Acceleration has
  // the same scale, hence the division by 32 when it is applied.
  auto estimate = [&](int16_t x, int16_t y, int16_t fromX, int16_t fromY, int32_t d, int32_t oldVx,
                      int32_t oldVy, int32_t accX, int32_t accY, int32_t* vx, int32_t* vy) {
    *vx = (x - fromX) * 32 / d;
    *vy = (y - fromY) * 32 / d;
    // Overlap with the old outline gives the old motion half the say, otherwise a quarter, and
    // nothing before two matched frames. Old 40 and measured 80, without acceleration, give 60, 70
    // or 80.
    if (r->region && BoxesMeet(r->region, tr->outline)) {
      *vx = (oldVx + *vx + d * accX / 32) / 2;
      *vy = (oldVy + *vy + d * accY / 32) / 2;
    } else if (tr->matchedFrames > 1) {
      *vx = (oldVx + d * accX / 32 + 3 * *vx) / 4;
      *vy = (oldVy + d * accY / 32 + 3 * *vy) / 4;
    }
  };
  int32_t vx = 0, vy = 0;
  estimate(fx, fy, tr->currentX, tr->currentY, dt, ovx, ovy, tr->accelX, tr->accelY, &vx, &vy);
  const int64_t jump = Dist2(vx, vy, ovx, ovy);
  // The permitted change grows with the old speed: a resting Track is allowed just the jump
  // radius, one at speed 30 has 900 more in squared terms.
  if (jump < Dist2(ovx, ovy, 0, 0) + t.jumpRadius2) {
    if (tr->branch) {
      // An ordinary step settles the matter in favour of the Track, so the branch's polygon goes
      // back to the arena.
      ReleasePolygon(tr->branch->outline, arena);
      tr->branch = nullptr;
    }
  } else if (!tr->branch) {
    // Held one frame: the new place becomes a branch.
    TrackBranch& b = tr->branchRecord;
    b = TrackBranch{};
    b.regionBytes[0] = r->missingLines, b.regionBytes[1] = r->settledMembers;
    b.regionBytes[2] = r->exclusiveMembers, b.regionBytes[3] = r->flags;
    b.velocityX = Clamp16(vx), b.velocityY = Clamp16(vy);
    b.accelX = Clamp16(int64_t(vx - ovx) * 32 / dt), b.accelY = Clamp16(int64_t(vy - ovy) * 32 / dt);
    // Time from the last accepted point to the branch; the next frame subtracts it to get the
    // length of the second leg.
    b.time = uint16_t(dt);
    b.x = q.x, b.y = q.y;
    b.filteredX = fx, b.filteredY = fy;
    b.predictedX = q.x, b.predictedY = q.y;
    b.width = q.width, b.height = q.height, b.area = q.area;
    // The region's polygon is scratch and ends with the frame, while the branch must last into the
    // next one, so it owns a copy.
    b.outline = r->region ? CopyPolygonLow(r->region, arena) : nullptr;
    tr->branch = &b;
    // Position, counters and sinceMeasurement stay as they were, so the next dt still runs from
    // the last accepted point.
    return;
  } else {
    TrackBranch& b = *tr->branch;
    // The second look is measured against the branch: the point is blended again with the branch's
    // prediction, and the velocity is taken from the branch's place.
    const int32_t d2 = Clamp32(Dist2(q.x, q.y, b.predictedX, b.predictedY));
    fx = WeightedMean(d2, q.x, a, b.predictedX);
    fy = WeightedMean(d2, q.y, a, b.predictedY);
    // If the branch opened at 8 and 16 have passed by now, the second leg lasted 8.
    dt = std::max<int32_t>(1, dt - b.time);
    estimate(fx, fy, b.filteredX, b.filteredY, dt, b.velocityX, b.velocityY, b.accelX, b.accelY, &vx, &vy);
    // Clears only the pointer; b refers to branchRecord inside the Track and can still be read
    // below.
    tr->branch = nullptr;
    // Here the allowance comes from the new speed, not the old one as in the first test.
    if (Dist2(vx, vy, b.velocityX, b.velocityY) >= Dist2(vx, vy, 0, 0) + t.jumpRadius2) {
      // Neither place explains the jump: the branch goes on as a Track of its own.
      Unmatch(tr);
      if (b.outline && r->region) {
        void* mem = arena->TakeLow(ArenaKind::Record, sizeof(Track));
        if (!mem) {
          // No Track can take over the branch's polygon, so it is given back before leaving.
          ReleasePolygon(b.outline, arena);
          return;
        }
        auto* n = new (mem) Track{};
        n->smoother = &n->smootherRecord;
        n->report.x = n->anchorX = n->previousX = n->currentX = n->predictedX = b.x;
        n->report.y = n->anchorY = n->previousY = n->currentY = n->predictedY = b.y;
        n->report.rawWidth = b.width, n->report.rawHeight = b.height, n->report.rawArea = b.area;
        // Ownership of the polygon passes to the new Track, which is why this path does not
        // release it.
        n->outline = b.outline;
        n->sinceMeasurement = tr->sinceMeasurement;
        n->matchMark = 255;
        // Placed right after tr, so the loop in AssociateTracks that is now at tr reaches it next
        // and, if it got its pair, updates it from the region in this same frame.
        n->next = tr->next;
        tr->next = n;
        if (Pair* p = AddPair(r, n, Clamp32(Dist2(q.x, q.y, b.x, b.y)))) Match(p);
      } else {
        ReleasePolygon(b.outline, arena);
      }
      return;
    }
    // The branch was right. Its point is recorded as a sample of its own before the current one,
    // so the history keeps both legs with their times.
    ReleasePolygon(b.outline, arena);
    AddSample(tr, b.x, b.y, b.time);
  }

  // The measurement is taken.
  tr->missingLines = r->missingLines;
  tr->settledMembers = r->settledMembers;
  tr->exclusiveMembers = r->exclusiveMembers;
  const int32_t oldVx = tr->velocityX, oldVy = tr->velocityY;
  tr->accelX = Clamp16(int64_t(vx - oldVx) * 32 / dt);
  tr->accelY = Clamp16(int64_t(vy - oldVy) * 32 / dt);
  tr->velocityX = Clamp16(vx), tr->velocityY = Clamp16(vy);
  // Copied before the old outline is released: if the arena is full, the Track keeps its old
  // polygon, shifted to the new place.
  StripPolygon* copy = r->region ? CopyPolygonLow(r->region, arena) : nullptr;
  if (copy) {
    // The report still holds the previous measured point here. If that point lies inside the new
    // box the touch has barely moved, and its motion is halved to calm the next prediction.
    if (tr->report.x > copy->minX && tr->report.x < copy->maxX && tr->report.y > copy->minY &&
        tr->report.y < copy->maxY) {
      tr->velocityX = int16_t(tr->velocityX / 2), tr->velocityY = int16_t(tr->velocityY / 2);
      tr->accelX = int16_t(tr->accelX / 2), tr->accelY = int16_t(tr->accelY / 2);
    }
    tr->report.rawWidth = q.width, tr->report.rawHeight = q.height;
    tr->report.rawArea = uint32_t((uint64_t(r->area) + tr->report.rawArea) / 2);
    ReleasePolygon(tr->outline, arena);
    tr->outline = copy;
  } else {
    MovePolygon(tr->outline, fx - tr->report.x, fy - tr->report.y);
  }
  // Leaving the restart radius moves the anchor and restarts its clock. Without that, anchorTime
  // grows until UpdateTrackState lifts a reported Track for exceeding the dead contact time.
  // AgeTracks also reads kMoved, to leave moved touches out of its tap memory.
  if (Dist2(fx, fy, tr->anchorX, tr->anchorY) > t.restartRadius2) {
    tr->flags |= track_flag::kMoved;
    tr->anchorX = fx, tr->anchorY = fy;
    tr->anchorTime = 0;
  }
  // The report takes the raw point and the current position the filtered one. This must come after
  // the box test and MovePolygon, which need the previous report.
  tr->report.x = q.x, tr->report.y = q.y;
  tr->previousX = tr->currentX, tr->previousY = tr->currentY;
  tr->currentX = fx, tr->currentY = fy;
  AddSample(tr, fx, fy, uint16_t(dt));
  tr->sinceMeasurement = 0;
}

// Builds a Track from an unclaimed region, or returns null and leaves the Track list unchanged
// when the region lacks a point or outline or the arena is full.
Track* CTouchCoreT6::NewTrack(CandidateRegion* r) {
  if (!r->point || !r->region) return nullptr;
  void* mem = arena->TakeLow(ArenaKind::Record, sizeof(Track));
  if (!mem) return nullptr;
  auto* tr = new (mem) Track{};
  tr->outline = CopyPolygonLow(r->region, arena);
  if (!tr->outline) {
    // A Track is not started without an outline, so the record just taken goes back.
    arena->GiveBack(ArenaKind::Record, tr);
    return nullptr;
  }
  const RegionPoint& q = PointOf(r);
  tr->smoother = &tr->smootherRecord;
  tr->missingLines = r->missingLines;
  tr->settledMembers = r->settledMembers;
  tr->exclusiveMembers = r->exclusiveMembers;
  tr->report.x = tr->anchorX = tr->previousX = tr->currentX = tr->predictedX = q.x;
  tr->report.y = tr->anchorY = tr->previousY = tr->currentY = tr->predictedY = q.y;
  tr->report.rawWidth = q.width, tr->report.rawHeight = q.height, tr->report.rawArea = q.area;
  // Reads the report position, so it has to follow the assignments above.
  FindShortcut(tr);
  tr->next = tracks;
  tracks = tr;
  // The match makes UpdateTrackState count this as a seen frame; without it the new Track would be
  // handled as a miss at once.
  if (Pair* p = AddPair(r, tr, 0)) Match(p);
  AddSample(tr, q.x, q.y, 0);
  return tr;
}

// Steps one Track's state after matching. The matched part gathers support and may pass several
// stages in one call, since each test sees the state left by the one before; the unmatched part
// counts misses and leads towards release.
void CTouchCoreT6::UpdateTrackState(Track* tr) {
  uint8_t& s = tr->report.state;
  const int missing = tr->missingLines, settled = tr->settledMembers, excl = tr->exclusiveMembers;
  if (tr->matched) {
    // A matched Track that still has a branch has only opened it: it measured nothing, and it
    // counts as a miss, or two Tracks that take one region in turn (each losing its branch
    // while the other holds the region) would keep each other alive where no touch is.
    if (!tr->branch)
      tr->missedFrames = 0;
    else if (tr->missedFrames < 255)
      ++tr->missedFrames;
    if (tr->matchedFrames < 255) ++tr->matchedFrames;
    tr->age += frameInterval;
    tr->anchorTime += frameInterval;
    // With fast response, more than five exclusive members that also outnumber the missing lines
    // skip the waiting stages.
    if (t.fastResponse && s <= kConfirmed && excl > 5 && missing < excl) {
      s = kReportable;
      tr->flags |= track_flag::kValid | track_flag::kReportable;
    }
    if (s == kNew && ((missing == 0 && excl >= settled) || (tr->flags & track_flag::kValid) || tr->age > 33))
      s = kConfirmed;
    if (!(tr->flags & track_flag::kValid) && excl) {
      // The demand rises with missing lines. With none missing, 4 settled need 3 exclusive, or an
      // age above 50. With 2 missing and 6 settled, 5 exclusive suffice after age 50, or 6 at
      // once. From 64 missing, nothing counts before age 66 has passed.
      bool valid;
      if (missing == 0)
        valid = excl >= settled / 2 + 1 || tr->age > 50;
      else if (missing >= 64)
        valid = tr->age > 132 || (tr->age > 66 && excl > settled / 2 + 1);
      else
        valid = (settled > 2 && excl >= settled) || (tr->age > 50 && excl > (missing + settled) / 2);
      if (valid) tr->flags |= track_flag::kValid;
    } else if (!(tr->flags & track_flag::kValid) && missing == 0 && settled > 2 && tr->age > 50) {
      // Fingers in a square or a grid: each line sees two of them as one Shadow, so no member
      // is this region's alone; three settled lines or more crossing there, none missing,
      // still place it.
      tr->flags |= track_flag::kValid;
    }
    const uint32_t area = tr->report.rawArea;
    // The limits themselves are allowed; only going past them starts the lift.
    if (s == kReported && (tr->anchorTime > t.deadContactTime || area < t.minArea || area > t.maxArea))
      s = kLift1;
    // Comes after the validity tests, so a Track confirmed and validated in this call becomes
    // reportable in the same frame.
    if (s == kConfirmed && (tr->flags & track_flag::kValid)) {
      s = kReportable;
      tr->flags |= track_flag::kReportable;
    }
    return;
  }
  if (s >= kReportable && s <= kLift3) {
    // The count is tested before it is raised: starting from 0, two misses are bridged and the
    // third releases. A frame without shadows releases at once.
    if (tr->missedFrames > 1 || frameShadows == 0) {
      if (s == kReportable)
        s = kFree;
      else if (s <= kLift1)
        s = kRelease1;
      else
        s = uint8_t(s + 3);  // 5 -> 8, 6 -> 9
    }
    if (tr->missedFrames < 255) ++tr->missedFrames;
  } else if (s <= kConfirmed) {
    if (tr->flags & track_flag::kValid) {
      s = kReportable;
      if (tr->missedFrames < 255) ++tr->missedFrames;
    } else {
      // AgeTracks removes the Track and returns its memory at the start of the next frame.
      s = kFree;
    }
  }
}

// Moves an unmatched Track on without a measurement, by the steps of similar Tracks nearby or, if
// there are none, by its own motion. It needs the frame's pairs and the updated positions of the
// others, so it runs after the updates and before the pairs are cleared.
void CTouchCoreT6::CoastTrack(Track* tr) {
  if (tr->branch) {
    ReleasePolygon(tr->branch->outline, arena);
    tr->branch = nullptr;
  }
  const int32_t dt = std::max<int32_t>(1, tr->sinceMeasurement);
  // Tracks that move with this one: holders of the regions it was paired with.
  int n = 0;
  int64_t sumX = 0, sumY = 0;
  for (Pair* p = tr->pairs; p; p = p->nextOfTrack) {
    const Track* h = Holder(p->region);
    // A holder with an open branch took no measurement this frame, so its last step says nothing
    // about the present motion.
    if (!h || h == tr || p->region->flags >= 128 || h->branch) continue;
    if (std::abs(int64_t(h->age) - int64_t(tr->age)) >= 300) continue;
    if (Dist2(h->velocityX, h->velocityY, tr->velocityX, tr->velocityY) / 4 >= t.mergeRadius2) continue;
    ++n;
    // Each neighbour votes for this Track's position plus its own last step: for a Track at 200, a
    // neighbour that went from 95 to 100 votes 205.
    sumX += tr->currentX + (h->currentX - h->previousX);
    sumY += tr->currentY + (h->currentY - h->previousY);
  }
  // A coasting Track goes no farther off the touch area than it is, and dead reckoning moves
  // it no farther than a prediction reaches: velocity and acceleration measured over a few
  // milliseconds, taken over many, would carry it far off the area within two frames.
  const int64_t reach = t.gateRadius;
  // The bounds stretch to include the current position. With rows from 0 to 1000, a Track at 1020
  // may stay there or move back but not go beyond.
  auto keepX = [&](int64_t v) {
    return int16_t(std::clamp<int64_t>(v, std::min(header.rowXMin, tr->currentX),
                                       std::max(header.rowXMax, tr->currentX)));
  };
  auto keepY = [&](int64_t v) {
    return int16_t(std::clamp<int64_t>(v, std::min(header.rowYMin, tr->currentY),
                                       std::max(header.rowYMax, tr->currentY)));
  };
  int16_t x = tr->currentX, y = tr->currentY;
  if (n == 0) {
    // Dead reckoning asks for full exclusive support and fewer than 64 missing lines; otherwise
    // the Track stays where it is.
    if (tr->exclusiveMembers >= tr->settledMembers && tr->missingLines < 64) {
      // Only half the elapsed time is used. Velocity 64 over 10 steps moves the Track 10 units
      // instead of 20.
      const int64_t h = dt / 2;
      const int64_t mx = int64_t(tr->velocityX) * h / 32 + int64_t(tr->accelX) * h * h / 2048;
      const int64_t my = int64_t(tr->velocityY) * h / 32 + int64_t(tr->accelY) * h * h / 2048;
      x = keepX(tr->currentX + std::clamp(mx, -reach, reach));
      y = keepY(tr->currentY + std::clamp(my, -reach, reach));
      tr->previousX = tr->currentX, tr->previousY = tr->currentY;
      tr->report.x = tr->currentX = x;
      tr->report.y = tr->currentY = y;
    }
  } else {
    // Prediction and current position vote alongside the neighbours: 110, 100 and one vote of 105
    // average to 105.
    const int16_t tx = Clamp16((int64_t(tr->predictedX) + tr->currentX + sumX) / (n + 2));
    const int16_t ty = Clamp16((int64_t(tr->predictedY) + tr->currentY + sumY) / (n + 2));
    const int32_t w = Clamp32(Dist2(tx, ty, tr->predictedX, tr->predictedY));
    x = keepX(WeightedMean(w, tx, t.blendWeight, tr->predictedX));
    y = keepY(WeightedMean(w, ty, t.blendWeight, tr->predictedY));
    // Taken from the step really made, after limiting, so a Track stopped at the edge also loses
    // its velocity.
    const int32_t vx = (x - tr->currentX) * 32 / dt, vy = (y - tr->currentY) * 32 / dt;
    tr->accelX = Clamp16(int64_t(vx - tr->velocityX) * 32 / dt);
    tr->accelY = Clamp16(int64_t(vy - tr->velocityY) * 32 / dt);
    tr->velocityX = Clamp16(vx), tr->velocityY = Clamp16(vy);
    // Must precede the new currentX and currentY, from which the shift is computed.
    MovePolygon(tr->outline, x - tr->currentX, y - tr->currentY);
    tr->previousX = tr->currentX, tr->previousY = tr->currentY;
    tr->report.x = tr->currentX = x;
    tr->report.y = tr->currentY = y;
  }
  AddSample(tr, x, y, uint16_t(dt));
  // The coasted place counts as the new starting point, so the next dt does not include this frame
  // again.
  tr->sinceMeasurement = 0;
}

// Maps the point into each zone in turn, which overwrites the zone's mapped fields. Equal
// distances keep the earlier zone, and an empty list gives null.
TouchZone* CTouchCoreT6::NearestTouchZone(int32_t x, int32_t y) {
  TouchZone* best = nullptr;
  for (TouchZone* z = touchZones; z; z = z->next) {
    MapPointToZone(x, y, *z);
    if (!best || z->beyond < best->beyond) best = z;
  }
  return best;
}

// Sets page 0 for an ordinary touch, a page and button number from 1 for a hit, and page 255 for a
// touch on a page but off its buttons, or too far from the touch zones.
void CTouchCoreT6::FindShortcut(Track* tr) {
  tr->shortcutPage = 0;
  tr->shortcutButton = 0;
  // Only a frame with shortcut pages hides touches away from its zones.
  if (!shortcutPages) return;
  int page = 1;
  for (ShortcutPage* sp = shortcutPages; sp; sp = sp->next, ++page) {
    TouchZone& z = sp->zone;
    MapPointToZone(tr->report.x, tr->report.y, z);
    if (z.beyond > int32_t(t.zoneCentre)) continue;
    tr->shortcutPage = uint8_t(page);
    int index = 1;
    for (const ButtonNode* b = sp->buttons; b; b = b->next, ++index) {
      // The cell's edges are compared with the mapped coordinates, not the device position, and a
      // point on an edge is inside.
      const int32_t left = LoadI16(b->cell + 4), top = LoadI16(b->cell + 6);
      const int32_t right = LoadI16(b->cell + 8), bottom = LoadI16(b->cell + 10);
      if (left <= z.mappedU && z.mappedU <= right && top <= z.mappedV && z.mappedV <= bottom) {
        tr->shortcutButton = uint8_t(index);
        return;
      }
    }
    // The first page near enough decides; later pages are not tried even when no button was hit.
    tr->shortcutPage = 255;
    return;
  }
  const TouchZone* z = NearestTouchZone(tr->report.x, tr->report.y);
  // Half as much again is allowed for ordinary zones: a zoneCentre of 100 accepts up to 150.
  if (!z || int64_t(z->beyond) > int64_t(t.zoneCentre) + t.zoneCentre / 2) tr->shortcutPage = 255;
}

// Searches onward from the last number given, so a freed one is not reused at once while others
// are free. With 5 touches, 5 is followed by 1; 0 is not handed out, as it marks a Track without
// an identifier.
bool CTouchCoreT6::NextIdentifier(uint8_t* id) {
  if (!maxTouches) return false;
  uint8_t candidate = lastIdentifier;
  for (int tries = 0; tries < maxTouches; ++tries) {
    candidate = candidate >= maxTouches ? 1 : uint8_t(candidate + 1);
    bool held = false;
    // A lifting Track keeps its number until AgeTracks clears it, so that number still counts as
    // held.
    for (const Track* tr = tracks; tr && !held; tr = tr->next) held = tr->report.touchId == candidate;
    if (!held) {
      lastIdentifier = candidate;
      *id = candidate;
      return true;
    }
  }
  return false;
}

// Recounts reported Tracks in each rectangle, lifts the excess, then gives free places to waiting
// Tracks, oldest first. It takes its nodes after AssociateTracks has rewound scratch, so they do
// not mix with the matching data.
void CTouchCoreT6::AssignIdentifiers() {
  for (Track* tr = tracks; tr; tr = tr->next) {
    tr->pairs = tr->matched = nullptr;
    tr->matchMark = 255;
    tr->rects = nullptr;
  }
  auto inside = [](const TouchRectArea* a, int x, int y) {
    return a->left <= x && x <= a->right && a->top <= y && y <= a->bottom;
  };
  for (TouchRectArea* a = touchRects; a; a = a->next) {
    a->liveCount = 0;
    constexpr int kMaxFound = 64;
    Track* found[kMaxFound];
    int nFound = 0;
    for (Track* tr = tracks; tr; tr = tr->next) {
      if (!inside(a, tr->currentX, tr->currentY)) continue;
      if (tr->report.state == kReported) {
        if (a->liveCount < 255) ++a->liveCount;
        // Beyond 64 entries the Tracks still count as live but are not candidates for lifting
        // below.
        if (nFound < kMaxFound) found[nFound++] = tr;
      } else if (tr->report.state == kReportable) {
        if (auto* n = static_cast<RectNode*>(arena->TakeScratch(ArenaKind::Node, sizeof(RectNode)))) {
          *n = RectNode{a, tr->rects};
          tr->rects = n;
        }
      }
    }
    // Too many: those that came in from outside lift first, the newest found first.
    for (int pass = 0; pass < 2 && a->liveCount > a->maxContacts; ++pass)
      for (int i = nFound - 1; i >= 0 && a->liveCount > a->maxContacts; --i) {
        Track* tr = found[i];
        // Skips Tracks that the first pass has already lifted, so the count is not lowered twice.
        if (tr->report.state != kReported) continue;
        // A previous position exactly on an edge counts as outside, although the edge is inside
        // for the current position.
        const bool cameIn = !(tr->previousX > a->left && tr->previousX < a->right && tr->previousY > a->top &&
                              tr->previousY < a->bottom);
        if (pass == 0 && !cameIn) continue;
        tr->report.state = kLift1;
        --a->liveCount;
      }
  }
  for (;;) {
    Track* oldest = nullptr;
    for (Track* tr = tracks; tr; tr = tr->next)
      if (tr->report.state == kReportable && tr->matchMark && (!oldest || tr->age > oldest->age)) oldest = tr;
    if (!oldest) break;
    // Marks the Track as considered. Without it, one refused below would be picked again and the
    // loop would not end.
    oldest->matchMark = 0;
    const uint32_t area = oldest->report.rawArea;
    // The same limits lift reported Tracks in UpdateTrackState, so a Track that breaks them gets
    // no identifier but stays reportable for a later frame.
    if (oldest->anchorTime > t.deadContactTime || area < t.minArea || area > t.maxArea) continue;
    bool full = false;
    // One full rectangle is enough to refuse, even if others that hold the Track have room.
    for (const RectNode* n = oldest->rects; n && !full; n = n->next)
      full = n->rect->liveCount >= n->rect->maxContacts;
    if (full) continue;
    uint8_t id = 0;
    // No number is free for this Track, so none is for the younger ones either.
    if (!NextIdentifier(&id)) break;
    oldest->report.touchId = id;
    oldest->report.state = kReported;
    // Counts the place as taken at once, so later rounds of this loop see it.
    for (RectNode* n = oldest->rects; n; n = n->next)
      if (n->rect->liveCount < 255) ++n->rect->liveCount;
  }
  for (Track* tr = tracks; tr; tr = tr->next) {
    tr->rects = nullptr;
    tr->matchMark = 255;
  }
}

// Puts a Track into the first cluster whose box overlaps its own and that has a member of similar
// velocity. Other clusters that qualify too are merged into that one; if none does, a new cluster
// starts.
void CTouchCoreT6::JoinCluster(Track* tr) {
  const int32_t r = t.clusterReach;
  auto at = [](int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); };
  const int16_t x0 = at(tr->predictedX - r), x1 = at(tr->predictedX + r);
  const int16_t y0 = at(tr->predictedY - r), y1 = at(tr->predictedY + r);
  auto*& list = reinterpret_cast<Cluster*&>(clusters);
  Cluster* joined = nullptr;
  for (Cluster** link = &list; *link;) {
    Cluster* k = *link;
    const bool overlaps = k->x0 <= x1 && x0 <= k->x1 && k->y0 <= y1 && y0 <= k->y1;
    bool alike = false;
    // Likeness to a single member is enough, so a cluster can chain Tracks whose ends differ by
    // more than the radius.
    for (const ClusterMember* m = k->head; m && !alike; m = m->next)
      alike = Dist2(m->track->velocityX, m->track->velocityY, tr->velocityX, tr->velocityY) < t.mergeRadius2;
    if (!overlaps || !alike) {
      link = &k->next;
      continue;
    }
    if (!joined) {
      auto* node = static_cast<ClusterMember*>(arena->TakeScratch(ArenaKind::Node, sizeof(ClusterMember)));
      if (!node) return;
      *node = ClusterMember{tr, nullptr};
      k->tail->next = node;
      k->tail = node;
      k->x0 = std::min(k->x0, x0), k->x1 = std::max(k->x1, x1);
      k->y0 = std::min(k->y0, y0), k->y1 = std::max(k->y1, y1);
      joined = k;
      link = &k->next;
      continue;
    }
    // A second cluster becomes one with the first.
    joined->tail->next = k->head;
    // The lists are chained and k leaves the cluster list; link stays put so that the cluster
    // after k is examined next.
    joined->tail = k->tail;
    joined->x0 = std::min(joined->x0, k->x0), joined->x1 = std::max(joined->x1, k->x1);
    joined->y0 = std::min(joined->y0, k->y0), joined->y1 = std::max(joined->y1, k->y1);
    *link = k->next;
  }
  if (joined) return;
  auto* k = static_cast<Cluster*>(arena->TakeScratch(ArenaKind::Record, sizeof(Cluster)));
  auto* node =
      k ? static_cast<ClusterMember*>(arena->TakeScratch(ArenaKind::Node, sizeof(ClusterMember))) : nullptr;
  if (!node) {
    // A cluster must have a member, because the sorting reads head->track without a test.
    if (k) arena->GiveBack(ArenaKind::Record, k);
    return;
  }
  *node = ClusterMember{tr, nullptr};
  *k = Cluster{x0, x1, y0, y1, node, node, list};
  list = k;
}

namespace {

// Stored distances are 32-bit, so the 64-bit maximum cannot tie with a real one.
int64_t BestDistance(const Track* tr) { return tr->pairs ? int64_t(tr->pairs->distance2) : INT64_MAX; }

// The members by their best pair distance, members without pairs last; equal ones keep their
// order.
void SortMembers(Cluster* k) {
  ClusterMember* sorted = nullptr;
  for (ClusterMember* c = k->head; c;) {
    ClusterMember* next = c->next;
    ClusterMember** at = &sorted;
    while (*at && BestDistance((*at)->track) <= BestDistance(c->track)) at = &(*at)->next;
    c->next = *at;
    *at = c;
    c = next;
  }
  k->head = sorted;
  for (ClusterMember* c = sorted; c; c = c->next) k->tail = c;
}

// The clusters by their first member's best pair distance, equal ones keeping their order.
Cluster* SortClusters(Cluster* list) {
  // Relies on SortMembers having put each cluster's nearest member at its head.
  Cluster* sorted = nullptr;
  for (Cluster* k = list; k;) {
    Cluster* next = k->next;
    const int64_t key = BestDistance(k->head->track);
    Cluster** at = &sorted;
    while (*at && BestDistance((*at)->head->track) <= key) at = &(*at)->next;
    k->next = *at;
    *at = k;
    k = next;
  }
  return sorted;
}

}  // namespace

// Matches groups by their layout, so Tracks keep their regions when all shift together. Take
// Tracks predicted at 100 and 140, regions at 135 and 175, and a merge radius below 40. Led by the
// second Track on 135, the first would need 95 and misses; led by the first on 135, the second
// finds 175, and both fit.
void CTouchCoreT6::MatchClusters() {
  auto*& list = reinterpret_cast<Cluster*&>(clusters);
  for (Cluster* k = list; k; k = k->next) SortMembers(k);
  list = SortClusters(list);
  for (Cluster* k = list; k; k = k->next) {
    int n = 0;
    for (const ClusterMember* c = k->head; c; c = c->next) ++n;
    // A lone Track has no layout to compare and is left to MatchPairs.
    if (n < 2) continue;
    // A guess and the best one so far, a pair (or none) per member in member order; they go
    // with the frame's scratch.
    auto** guess = static_cast<Pair**>(arena->CutScratch(2 * size_t(n) * sizeof(Pair*)));
    if (!guess) return;
    Pair** chosen = guess + n;
    std::fill(chosen, chosen + n, nullptr);
    int chosenMisses = INT32_MAX;
    int64_t chosenMean = INT64_MAX;
    for (const ClusterMember* l = k->head; l; l = l->next) {
      Pair* lead = l->track->pairs;
      // Nearer clusters were handled first and may have taken this region already.
      if (!lead || lead->region->matched) continue;
      const RegionPoint& q0 = PointOf(lead->region);
      int misses = 0, i = 0;
      int64_t sum = 0;
      for (const ClusterMember* a = k->head; a; a = a->next, ++i) {
        guess[i] = nullptr;
        if (a == l) {
          guess[i] = lead;
        } else {
          const int dx = l->track->predictedX - a->track->predictedX;
          const int dy = l->track->predictedY - a->track->predictedY;
          // Starting at the merge radius means a fit must be strictly closer than that, otherwise
          // the member is a miss.
          int64_t bestFit = t.mergeRadius2;
          // Regions that are held or guessed for another member are not excluded here; such
          // conflicts are settled when the choice is applied.
          for (Pair* p = a->track->pairs; p; p = p->nextOfTrack) {
            const RegionPoint& q = PointOf(p->region);
            const int64_t fit = Dist2(q0.x - q.x, q0.y - q.y, dx, dy);
            if (fit < bestFit) bestFit = fit, guess[i] = p;
          }
        }
        if (guess[i])
          sum += guess[i]->distance2;
        else
          ++misses;
      }
      const int found = n - misses;
      const int64_t mean = found ? sum / found : INT64_MAX;
      // Fewer misses win before a smaller mean distance, so a complete fit beats a nearer but
      // partial one.
      if (misses < chosenMisses || (misses == chosenMisses && mean < chosenMean)) {
        chosenMisses = misses, chosenMean = mean;
        std::copy(guess, guess + n, chosen);
      }
      if (misses == 0) break;
    }
    if (chosenMisses == INT32_MAX) continue;
    // Applied nearest first, each to a region still free.
    StableSortFew(chosen, n, [](const Pair* a, const Pair* b) {
      // Members without a pair sort last, which lets the loop below stop at the first null.
      if (!a || !b) return a && !b;
      return a->distance2 < b->distance2;
    });
    for (int i = 0; i < n && chosen[i]; ++i)
      if (!chosen[i]->region->matched && !chosen[i]->track->matched) Match(chosen[i]);
  }
}

// Once one member of a cluster is flagged reportable, its valid kNew companions become reportable
// with it. It needs the flags from UpdateTrackState and clusters still in scratch.
void CTouchCoreT6::ConfirmClusters() {
  for (Cluster* k = static_cast<Cluster*>(clusters); k; k = k->next) {
    bool reached = false;
    for (const ClusterMember* c = k->head; c && !reached; c = c->next)
      reached = c->track->flags & track_flag::kReportable;
    if (!reached) continue;
    for (ClusterMember* c = k->head; c; c = c->next) {
      Track* tr = c->track;
      if (tr->report.state == kNew && (tr->flags & track_flag::kValid)) tr->report.state = kReportable;
    }
  }
}

// Runs one frame's association after AgeTracks has set the predictions. The order carries meaning:
// groups are matched before single Tracks, pieces are absorbed before leftovers start Tracks, and
// states step before the unmatched coast.
void CTouchCoreT6::AssociateTracks() {
  pairs = nullptr;
  clusters = nullptr;
  for (Track* tr = tracks; tr; tr = tr->next) {
    tr->matchMark = 255;
    tr->matched = nullptr;
    tr->pairs = nullptr;
    // Tracks already in release get no pairs, so they cannot take a region from a live one.
    if (tr->report.state < kRelease1) {
      PairsForTrack(tr);
      JoinCluster(tr);
    }
  }
  MatchClusters();
  MatchPairs();
  for (Track* tr = tracks; tr; tr = tr->next)
    if (tr->pairs && tr->report.state >= kReportable) RefineMatch(tr);
  for (Track* tr = tracks; tr; tr = tr->next)
    if (tr->matched) AbsorbPieces(tr);
  for (Track* tr = tracks; tr; tr = tr->next)
    if (tr->matched && tr->matchMark) UpdateTrack(tr);
  for (CandidateRegion* r = candidates; r; r = r->next)
    if (!r->matched) NewTrack(r);
  // Follows NewTrack, so a Track born in this frame takes its first step now.
  for (Track* tr = tracks; tr; tr = tr->next) UpdateTrackState(tr);
  ConfirmClusters();
  for (Track* tr = tracks; tr; tr = tr->next) {
    const uint8_t s = tr->report.state;
    if (!tr->matched && s >= kReportable && s <= kLift3) CoastTrack(tr);
  }
  // The frame's scratch goes: pairs, regions and their points.
  for (Track* tr = tracks; tr; tr = tr->next) tr->pairs = tr->matched = nullptr;
  candidates = nullptr;
  pairs = nullptr;
  clusters = nullptr;
  // Comes after the pointers into scratch are cleared and before AssignIdentifiers takes new nodes
  // from it.
  arena->RewindScratch();
  AssignIdentifiers();
}

}  // namespace nuvix::t6
