// tests/support/paths.cc - where the tests find the binary, the sources and the corpus.
#include "tests/support/paths.h"

#include <sys/stat.h>

std::string SourceDir() { return REPOFEED_SOURCE_DIR; }

std::string CorpusDir() {
  struct stat st;
  if (stat(REPOFEED_CORPUS_DIR, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return REPOFEED_CORPUS_DIR;
}
