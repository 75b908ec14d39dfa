// html/parser_memory.cc - gumbo's allocator, its budget, and the bounded parse.
#include "html/parser_memory.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "html/bounds.h"

namespace {

// gumbo holds a fixed few kilobytes and then several times the text's size for real release
// notes, fewer times the longer they are; markup can ask for far more (a short tag for each
// element, formatting elements reopened in every block). The budget leaves room for the
// first, and a text that would take more stays as read, refused before gumbo asks for it
// where the bounds scan can tell.
constexpr size_t kParserMemoryBase = size_t{4} << 20;
constexpr size_t kParserMemoryPerByte = 16;

}  // namespace

size_t ParserMemoryBudget(size_t text_size) {
  if (text_size > (std::numeric_limits<size_t>::max() - kParserMemoryBase) / kParserMemoryPerByte) {
    return std::numeric_limits<size_t>::max();
  }
  return kParserMemoryBase + kParserMemoryPerByte * text_size;
}

ParserMemory::ParserMemory(size_t budget) : budget_(budget) { head_.prev = head_.next = &head_; }

ParserMemory::~ParserMemory() {
  for (Block* b = head_.next; b != &head_;) {
    Block* next = b->next;
    std::free(b);
    b = next;
  }
}

size_t ParserMemory::ElementCost() { return sizeof(Block) + sizeof(GumboNode); }

GumboOutput* ParserMemory::Parse(GumboOptions options, std::string_view html) {
  options.allocator = &Allocate;
  options.deallocator = &Deallocate;
  options.userdata = this;
  // Nothing between here and the allocator has a destructor: gumbo is C.
  if (setjmp(abandon_) != 0) return nullptr;
  return gumbo_parse_with_options(&options, html.data(), html.size());
}

void* ParserMemory::Allocate(void* userdata, size_t size) {
  auto* self = static_cast<ParserMemory*>(userdata);
  const size_t total = sizeof(Block) + size;
  if (size > self->budget_ || total > self->budget_ - self->held_) std::longjmp(self->abandon_, 1);
  auto* block = static_cast<Block*>(std::malloc(total));
  if (block == nullptr) std::longjmp(self->abandon_, 1);
  block->size = total;
  block->prev = &self->head_;
  block->next = self->head_.next;
  self->head_.next->prev = block;
  self->head_.next = block;
  self->held_ += total;
  if (self->held_ > self->peak_) self->peak_ = self->held_;
  return block + 1;
}

void ParserMemory::Deallocate(void* userdata, void* ptr) {
  if (ptr == nullptr) return;
  auto* self = static_cast<ParserMemory*>(userdata);
  Block* block = static_cast<Block*>(ptr) - 1;
  block->prev->next = block->next;
  block->next->prev = block->prev;
  self->held_ -= block->size;
  std::free(block);
}

std::unique_ptr<ParsedHtml> ParseHtml(std::string_view html) {
  const size_t budget = ParserMemoryBudget(html.size());
  auto parsed = std::make_unique<ParsedHtml>(budget);
  if (html.size() > std::numeric_limits<uint32_t>::max()) return parsed;  // beyond gumbo
  // A text sure to make more elements than the budget holds is refused before gumbo runs.
  if (!WithinParserBounds(html, budget / ParserMemory::ElementCost())) return parsed;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the parse errors are never looked at
  GumboOutput* output = parsed->memory.Parse(options, html);
  if (output != nullptr && output->document != nullptr && output->root != nullptr) parsed->output = output;
  return parsed;
}
