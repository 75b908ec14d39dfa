// tests/support/binary_path.cc - where the end-to-end tests find the built binary.
// Apart from paths.cc so that only the tests that run the binary wait for it to be built.
#include "tests/support/paths.h"

std::string RepofeedBinary() { return REPOFEED_BINARY; }
