// Input of HouseRules.LongFunctionsListsOnlyFunctions: scripts/long-functions --limit 0 must
// list One, Two, Three and Four, and nothing for the directives around them; Three and Four
// with their own lengths (a prefixed character literal and a digit separator hide nothing).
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

char16_t Three() {
  const char16_t c = u' ';
  return c;
}

int Four() {
  const int n = 1'000 + U'{' + L'}' + u8'x';
  return n;
}
