// Two functions marked for export: the version script exports the first only; a third,
// unmarked, stays hidden whatever the script says.
extern "C" NUVIX_EXPORT int NuvixSelfcheckExported(int v) { return v + 1; }
extern "C" NUVIX_EXPORT int NuvixSelfcheckHidden(int v) { return v + 2; }
extern "C" int NuvixSelfcheckUnmarked(int v) { return v + 3; }
