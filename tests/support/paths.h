// tests/support/paths.h - where the tests find the binary, the sources and the corpus.
// Fixed at build time; the corpus lives outside the project and may be absent.
#pragma once

#include <string>

/// Path of the built repofeed binary.
std::string RepofeedBinary();

/// Root of the project's sources.
std::string SourceDir();

/// Root of the shared feed corpus, or "" when it is not on this machine.
std::string CorpusDir();
