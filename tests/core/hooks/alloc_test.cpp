// The decision path runs inside a low-level hook callback: it must not
// allocate. This executable replaces the global allocation functions to
// count every allocation made while a scope is armed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/hooks/binding_wire.h"
#include "core/hooks/edges.h"
#include "core/hooks/snapshot_cell.h"

namespace {

// Keeps test setup and the framework's own allocations out of the count. Both variables are atomic
// because the replaced operators serve the whole executable, whatever thread allocates.
std::atomic<bool> g_armed{false};
std::atomic<long> g_allocations{0};

// malloc(0) may return null, which would look like a failure here, so an empty request takes one
// byte. The count rises before the attempt, so a failed allocation is counted too.
void* counted_alloc(std::size_t size) {
  if (g_armed.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* counted_aligned_alloc(std::size_t size, std::align_val_t align) {
  if (g_armed.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  auto alignment = static_cast<std::size_t>(align);
  // Rounds up to a multiple of the alignment, which aligned_alloc may require: 20 bytes at
  // alignment 16 give (20 + 15) / 16 * 16 = 32. A size of zero stays zero and is replaced by one
  // full alignment unit below.
  std::size_t rounded = (size + alignment - 1) / alignment * alignment;
#ifdef _WIN32
  // The Windows C runtime has no aligned_alloc; its aligned blocks need
  // their own free.
  if (void* p = _aligned_malloc(rounded == 0 ? alignment : rounded, alignment)) return p;
#else
  if (void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return p;
#endif
  throw std::bad_alloc();
}

// Every aligned delete must come through here, since on Windows a block from _aligned_malloc
// cannot be passed to free().
void aligned_free(void* p) noexcept {
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

}  // namespace

// Every form, so that no allocation bypasses the count and every pointer is
// freed by the allocator that made it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // The nothrow form reports failure as null, and it is noexcept, so the bad_alloc from
  // counted_alloc has to be caught here or the program would terminate.
  try {
    return counted_alloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return counted_aligned_alloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return counted_aligned_alloc(size, align);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  aligned_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  aligned_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  aligned_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  aligned_free(p);
}
void* operator new(std::size_t size) {
  return counted_alloc(size);
}
void* operator new[](std::size_t size) {
  return counted_alloc(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace sorrelvox {
namespace {

// Counts allocations for its own lifetime. The counter and the flag are global, so scopes must not
// nest: an inner one would reset the outer count and disarm it on leaving.
class AllocationScope {
 public:
  AllocationScope() {
    g_allocations = 0;
    g_armed = true;
  }
  ~AllocationScope() { g_armed = false; }
  long count() const { return g_allocations.load(); }
};

// Shows that the replaced operators are really in use; without this, a count of zero in the next
// test would prove nothing.
TEST(HookPath, CountingWorks) {
  AllocationScope scope;
  auto* p = new int(3);
  delete p;
  EXPECT_EQ(scope.count(), 1);
}

// Everything that needs the heap, such as the wire map, the table and both snapshots, is built
// before the scope is armed, so only reads and decisions are counted.
TEST(HookPath, ReadingTheSnapshotAndDecidingEdgesAllocatesNothing) {
  WireBindings wire = default_bindings();
  wire["toggle"].push_back("win+w");
  wire["copy_last"].push_back("shift+mouse5");
  HookSnapshotCell cell(std::make_shared<const HookSnapshot>(
      HookSnapshot{.table = share_table(table_from_wire(wire)), .recording = true}));
  auto capturing = std::make_shared<const HookSnapshot>(
      HookSnapshot{.table = cell.current()->table, .capture = true});
  EdgeLogic logic{4100};

  AllocationScope scope;
  // This start is 256 ticks before the wrap. Each code advances the clock by 90 + 30 + 30 = 150,
  // so the second code of the first round crosses it: 240 ticks in, then 270, which reads as 14.
  std::uint32_t now = 0xFFFFFF00u;  // crosses the tick wrap
  for (int round = 0; round < 50; ++round) {
    auto guard = cell.read();
    const HookSnapshot& s = *guard;
    // Each code gets a press, a second down edge with no release between, and a release. The list
    // mixes bound and unbound codes, Esc twice in a row and a modifier key. Its backing array does
    // not come from operator new, so the loop adds nothing to the count.
    for (auto [code, mods] :
         std::initializer_list<std::pair<KeyCode, int>>{{'D', MOD_CTRL | MOD_ALT},
                                                        {4099, 0},
                                                        {'W', MOD_WIN},
                                                        {'Q', 0},
                                                        {4100, MOD_SHIFT},
                                                        {CODE_ESC, 0},
                                                        {CODE_ESC, 0},
                                                        {VK_LCONTROL, MOD_CTRL}}) {
      (void)s.bound(code);
      (void)s.bindings().mods_relevant(code);
      (void)logic.tracks(code);
      (void)logic.on_edge(code, true, now += 90, s, mods);
      (void)logic.on_edge(code, true, now += 30, s, mods);
      (void)logic.on_edge(code, false, now += 30, s, 0);
    }
    (void)logic.on_edge('W', true, now += 10, *capturing, 0);
    (void)logic.on_edge('W', false, now += 10, *capturing, 0);
    (void)parse_binding(std::string_view("Ctrl + Alt + Shift + Win + PrintScreen"));
    (void)binding_refusal(Binding(MOD_CTRL | MOD_ALT, VK_DELETE));
  }
  EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace sorrelvox
