// Allocation failures inside the engine come back as -9, never as an
// exception or a crash. The test binary's operator new refuses large blocks
// while a limit is set.
#include "fixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Largest request in bytes that the operators below still grant. The test sets it just before an
// engine call and clears it right after, so signal generation, file writing and gtest's own
// bookkeeping allocate freely.
std::atomic<size_t> g_limit{0};  // 0: no limit
}  // namespace

void* operator new(size_t size) {
  const size_t limit = g_limit.load();
  if (limit != 0 && size > limit) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhausted memory here, so an empty request
  // asks for one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
// Reports a refused block with null instead of an exception, so the limit also holds for code that
// allocates with std::nothrow.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  const size_t limit = g_limit.load();
  if (limit != 0 && size > limit) return nullptr;
  return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// The blocks above come from malloc, so each form of delete has to end in free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace sonidra_test;

namespace {

class AllocTest : public EngineTest {};

TEST_F(AllocTest, EngineBuffersThatCannotBeAllocatedGiveMinusNine) {
  // Twenty frames of 32768 give "a" (2 bytes with its zero) more than the 8 * 2 + 2 = 18 frames it
  // needs, so a length check cannot answer before the allocation fails.
  const auto samples = makeSignal(Content::Noise, 20 * 32768, 1, 40);
  ASSERT_TRUE(writeFile(file("in.wav"), wavBytes(samples, 1, 44100)));
  struct Case {
    const char* name;
    bool find;
    const char* message;
  };
  const Case cases[] = {{"single-bit cast", false, nullptr}, {"multibit cast", false, "a"}, {"find", true, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFile in = descriptor(file("in.wav")), out = descriptor(file("out.wav"));
    WatermarkParams p = params(4711, c.message);
    g_limit = 100 * 1024;  // the key sequence alone needs 256 KiB
    const int rc = c.find ? allfind(&in, &out, p, 1, 1) : allcast(&in, &out, p);
    // Lifted before the assertions, which may allocate themselves.
    g_limit = 0;
    EXPECT_EQ(rc, SONIDRA_E_NOMEM);
    EXPECT_EQ(in.stream, nullptr) << "files are closed on the failure path";
  }
  EXPECT_STREQ(sonidra_errtext(SONIDRA_E_NOMEM), "Not enough memory!");
}

}  // namespace
