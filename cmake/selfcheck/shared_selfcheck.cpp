// Two functions of the same kind: the version script exports the first only.
extern "C" int NuvixSelfcheckExported(int v) { return v + 1; }
extern "C" int NuvixSelfcheckHidden(int v) { return v + 2; }
