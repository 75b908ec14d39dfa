// feed/atom_reader.h - the Atom reader behind ReadFeed: every "entry" child of the root, in document order.
// It reads a whole document whose kind the caller has already recognised, and returns its
// entries in feed order or the message that ends the parse.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "feed/records.h"

/// The entries of an Atom document given in UTF-8 from its first byte; the entries'
/// contents wait on the document. Fails with the XML reader's message or a bad URL attribute's.
Result<std::vector<FeedEntry>> ReadAtom(std::shared_ptr<const std::string> utf8_document);
