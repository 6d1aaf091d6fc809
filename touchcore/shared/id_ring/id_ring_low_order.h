#pragma once
// The ordered insertion of the region stages: regions kept in a list by the low edge of their
// box along the group's axis.
#include <cstdint>

#include "touchcore/shared/id_ring/id_ring_regions.h"

namespace nuvix::id_ring {

// Inserts r into the list before the first region whose low edge is at least (before) or at
// most (after) its own; at the end when there is none. Every region passed is a unit of work.
inline void InsertByLow(int g, CandidateRegion*& list, CandidateRegion* r, bool atLeast, WorkBound& work) {
  const int16_t own = Lo(g, r->polygon);
  CandidateRegion** link = &list;
  while (*link) {
    work.Spend();
    const int16_t other = Lo(g, (*link)->polygon);
    if (atLeast ? other >= own : other <= own) break;
    link = &(*link)->next;
  }
  r->next = *link;
  *link = r;
}

// The same insertions with short walks: the list is held in order as a chain of blocks of up
// to kBlock regions, each knowing the least and greatest low edge it holds, so a walk passes
// whole blocks until the one that holds the first region at least or at most a value. A full
// block splits in two. The blocks come from the low end; when it has no room the list is laid
// out and the plain walk goes on.
class LowOrderedList {
 public:
  LowOrderedList(int g, CandidateRegion*& list, CoreArena* arena, WorkBound& work)
      : g_(g), list_(list), arena_(arena), work_(work), saved_(arena->lowNext) {
    for (CandidateRegion* r = list; r;) {
      CandidateRegion* next = r->next;
      if (!Append(r)) {
        Flatten(r);
        break;
      }
      r = next;
    }
  }
  ~LowOrderedList() {
    if (!plain_) Flatten(nullptr);
    arena_->lowNext = saved_;
  }
  LowOrderedList(const LowOrderedList&) = delete;
  LowOrderedList& operator=(const LowOrderedList&) = delete;

  // One unit of work a block insertion; the plain walk counts every region it passes.
  void Insert(CandidateRegion* r, bool atLeast) {
    if (!plain_) {
      if (Place(r, atLeast)) {
        work_.Spend();
        return;
      }
      Flatten(nullptr);
    }
    InsertByLow(g_, list_, r, atLeast, work_);
  }

 private:
  static constexpr int kBlock = 32;
  static constexpr int kFill = 24;  // regions a block takes while the list is loaded
  struct Block {
    CandidateRegion* region[kBlock];
    int16_t key[kBlock];
    int16_t least, greatest;
    int n;
    Block* next;
  };

  Block* NewBlock() {
    auto* b = static_cast<Block*>(arena_->CutLow(sizeof(Block)));
    if (b) {
      b->n = 0;
      b->next = nullptr;
    }
    return b;
  }
  static void Recount(Block* b) {
    b->least = b->greatest = b->key[0];
    for (int i = 1; i < b->n; ++i) {
      b->least = b->key[i] < b->least ? b->key[i] : b->least;
      b->greatest = b->key[i] > b->greatest ? b->key[i] : b->greatest;
    }
  }
  static void Put(Block* b, int at, CandidateRegion* r, int16_t k) {
    for (int i = b->n; i > at; --i) {
      b->region[i] = b->region[i - 1];
      b->key[i] = b->key[i - 1];
    }
    b->region[at] = r;
    b->key[at] = k;
    if (b->n == 0) {
      b->least = b->greatest = k;
    } else {
      b->least = k < b->least ? k : b->least;
      b->greatest = k > b->greatest ? k : b->greatest;
    }
    ++b->n;
  }
  // r at the end of the list as it is loaded.
  bool Append(CandidateRegion* r) {
    if (!last_ || last_->n == kFill) {
      Block* b = NewBlock();
      if (!b) return false;
      (last_ ? last_->next : first_) = b;
      last_ = b;
    }
    Put(last_, last_->n, r, Lo(g_, r->polygon));
    return true;
  }
  // r before the first region whose low edge is at least (at most) its own, else at the end;
  // false, with nothing changed, when a block must split and the arena has no room.
  bool Place(CandidateRegion* r, bool atLeast) {
    const int16_t k = Lo(g_, r->polygon);
    Block* b = first_;
    int at = 0;
    // One walk for each kind of insertion, so that neither tests the kind at every step.
    if (atLeast) {
      while (b && b->greatest < k) b = b->next;
      if (b)
        while (b->key[at] < k) ++at;
    } else {
      while (b && b->least > k) b = b->next;
      if (b)
        while (b->key[at] > k) ++at;
    }
    if (!b) {
      if ((b = last_) != nullptr) {
        at = b->n;
      } else {
        if (!(b = NewBlock())) return false;
        first_ = last_ = b;
      }
    }
    if (b->n == kBlock) {
      Block* upper = NewBlock();
      if (!upper) return false;
      constexpr int half = kBlock / 2;
      for (int i = half; i < kBlock; ++i) {
        upper->region[i - half] = b->region[i];
        upper->key[i - half] = b->key[i];
      }
      upper->n = kBlock - half;
      b->n = half;
      upper->next = b->next;
      b->next = upper;
      if (last_ == b) last_ = upper;
      Recount(b);
      Recount(upper);
      if (at > half) {
        b = upper;
        at -= half;
      }
    }
    Put(b, at, r, k);
    return true;
  }
  // Lays the blocks out as the list, followed by `rest`, and ends them.
  void Flatten(CandidateRegion* rest) {
    CandidateRegion** tail = &list_;
    for (const Block* b = first_; b; b = b->next) {
      for (int i = 0; i < b->n; ++i) {
        *tail = b->region[i];
        tail = &b->region[i]->next;
      }
    }
    *tail = rest;
    first_ = last_ = nullptr;
    plain_ = true;
  }

  int g_;
  CandidateRegion*& list_;
  CoreArena* arena_;
  WorkBound& work_;
  uint8_t* saved_;
  Block* first_ = nullptr;
  Block* last_ = nullptr;
  bool plain_ = false;
};

}  // namespace nuvix::id_ring
