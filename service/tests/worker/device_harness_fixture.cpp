// The simulated frame helpers of the device-thread tests, built into these tests too.
#include "service/tests/threads/device_harness_fixture.cpp"
