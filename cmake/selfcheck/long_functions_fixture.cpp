// Input of HouseRules.LongFunctionsListsOnlyFunctions: scripts/long-functions --limit 0 must
// list One and Two, and nothing for the directives around them.
#if defined(__linux__) && !defined(NUVIX_NONE)
namespace fixture {
// clang-format off
#define NUVIX_FIXTURE_TWICE(x) \
  ((x) + (x))
// clang-format on

int One() { return NUVIX_FIXTURE_TWICE(1); }

}  // namespace fixture
#endif

#if defined(NUVIX_NONE)
struct Unused {
  int a;
};
#endif

int Two() { return 2; }
