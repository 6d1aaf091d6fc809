// The source of a nuvix_tests call's *_pch program, which precompiles the test framework's
// headers for the call's test executables.
