// html/parser_memory.h - gumbo's memory: where its blocks come from and how much a parse may hold.
// The budget is a small multiple of the text, fixed before the parse begins, and a parse
// that would go beyond it is abandoned; the blocks are freed in a loop, never by recursion.
#pragma once

#include <gumbo.h>

#include <csetjmp>
#include <cstddef>
#include <memory>
#include <string_view>

/// The most that parsing a text of `text_size` bytes may hold at once, in bytes.
size_t ParserMemoryBudget(size_t text_size);

/// Hands gumbo its memory for one parse and frees every block when it goes.
class ParserMemory {
 public:
  explicit ParserMemory(size_t budget);
  ParserMemory(const ParserMemory&) = delete;
  ParserMemory& operator=(const ParserMemory&) = delete;
  ~ParserMemory();

  /// The parse of `html`, or nullptr when it would hold more than the budget.
  GumboOutput* Parse(GumboOptions options, std::string_view html);
  /// The most the parse held at once, in bytes, block headers included.
  size_t Peak() const { return peak_; }
  /// Bytes that one element costs at the least: its node and the header of its block.
  static size_t ElementCost();

 private:
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
    size_t size;
  };
  static void* Allocate(void* userdata, size_t size);
  static void Deallocate(void* userdata, void* ptr);

  Block head_{};
  size_t held_ = 0;
  size_t peak_ = 0;
  size_t budget_;
  std::jmp_buf abandon_;
};

/// A parsed document and the memory it lives in; gumbo_destroy_output is never called.
struct ParsedHtml {
  explicit ParsedHtml(size_t budget) : memory(budget) {}
  ParserMemory memory;
  GumboOutput* output = nullptr;  // null when the text was not parsed
};

/// Parses `html` as a document, unless the bounds scan refuses it or it outgrows its budget.
std::unique_ptr<ParsedHtml> ParseHtml(std::string_view html);
