#include "store/ems_heap.h"

#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/exit_hooks.h"
#include "store/ems_hooks.h"

namespace store {
namespace {

namespace err = ems_heap_error;

constexpr int kFirstSlot = -1;
constexpr int kLastSlot = 8;
constexpr int kGranulesPerPage = 256;
constexpr uint32_t kPageBytes = pc::kEmsPageBytes;
constexpr uint8_t kWholePageLength = 255;  // length byte of a whole free page

// Table entry layout (see the header): offsets within one 4-byte entry.
constexpr uint32_t kEntryGranule = 0;
constexpr uint32_t kEntryPage = 1;
constexpr uint32_t kEntryLength = 2;
constexpr uint32_t kEntrySlot = 3;
constexpr uint32_t kEntryBytes = 4;

struct Slot {
  uint16_t handle = 0;
  uint8_t pages = 0;
  bool saved = false;
  std::array<uint16_t, 4> occupancy{};
  uint8_t order = kEmsInitialOrder;
};

struct Heap {
  bool available = false;
  std::array<Slot, 10> slots{};  // index slot + 1
  uint16_t frame_segment = 0;
  uint32_t pages = 0;
  uint32_t count = 0;  // table entries in use
  std::array<uint16_t, 4> occupancy{};
  uint8_t order = kEmsInitialOrder;
  EmsOutOfMemoryCallback out_of_memory = nullptr;
  EmsOutOfMemoryCallback suspended_out_of_memory = nullptr;
  EmsErrorCallback on_error = nullptr;
  bool in_out_of_memory = false;
};

Heap g_heap;

Slot& SlotAt(int slot) { return g_heap.slots[slot + 1]; }

// --- errors ---------------------------------------------------------------------------------

void Fail(int error) {
  if (g_heap.on_error) {
    if (g_heap.on_error(error)) pc::ExitProgram(0);
    return;
  }
  std::printf("\nEMSHeap: error %d\n", error);
  pc::ExitProgram(0);
}

// --- the block table in the frame --------------------------------------------------------------

uint8_t* Entry(uint32_t k) { return pc::EmsFrame() + k * kEntryBytes; }  // k = 1..16383

EmsFreeBlock ReadEntry(uint32_t k) {
  const uint8_t* e = Entry(k);
  return EmsFreeBlock{e[kEntryGranule], e[kEntryPage], e[kEntryLength], e[kEntrySlot]};
}

void WriteEntry(uint32_t k, const EmsFreeBlock& b) {
  uint8_t* e = Entry(k);
  e[kEntryGranule] = b.first_granule;
  e[kEntryPage] = b.logical_page;
  e[kEntryLength] = b.length_minus_1;
  e[kEntrySlot] = b.slot;
}

int Length(const EmsFreeBlock& b) { return b.length_minus_1 + 1; }

// Removes entry k; the last entry moves into its place.
void RemoveEntry(uint32_t k) {
  if (k != g_heap.count) WriteEntry(k, ReadEntry(g_heap.count));
  WriteEntry(g_heap.count, EmsFreeBlock{});
  --g_heap.count;
}

// Adds a free block; when the table is full the block is not recorded (it is lost to the heap
// until program end, which is all the table's size allows).
void AddEntry(const EmsFreeBlock& b) {
  if (g_heap.count >= static_cast<uint32_t>(kEmsTableEntries)) return;
  WriteEntry(++g_heap.count, b);
}

// Maps the table into the frame for allocate and free, keeping the application's mapping under
// slot -1; skipped while the out-of-memory callback runs (the table is already in the frame).
bool EnterTable() {
  if (g_heap.in_out_of_memory) return true;
  Slot& app = SlotAt(-1);
  Slot& table = SlotAt(0);
  if (pc::EmsSaveMapping(app.handle) != pc::ems_status::kOk) {
    Fail(err::kTableSaveApplication);
    return false;
  }
  app.saved = true;
  if (pc::EmsRestoreMapping(table.handle) != pc::ems_status::kOk) {
    if (pc::EmsRestoreMapping(app.handle) == pc::ems_status::kOk) app.saved = false;
    Fail(err::kTableRestoreTable);
    return false;
  }
  table.saved = false;
  return true;
}

bool LeaveTable() {
  if (g_heap.in_out_of_memory) return true;
  Slot& app = SlotAt(-1);
  Slot& table = SlotAt(0);
  if (pc::EmsSaveMapping(table.handle) != pc::ems_status::kOk) {
    Fail(err::kTableSaveTable);
    return false;
  }
  table.saved = true;
  if (pc::EmsRestoreMapping(app.handle) != pc::ems_status::kOk) {
    Fail(err::kTableRestoreApplication);
    return false;
  }
  app.saved = false;
  return true;
}

// --- allocation within the table -----------------------------------------------------------------

uint32_t TakeOnePage(int granules) {
  for (uint32_t k = 1; k <= g_heap.count; ++k) {
    EmsFreeBlock b = ReadEntry(k);
    int length = Length(b);
    if (length < granules) continue;
    // The block is the end of the free block, so the free block keeps its start.
    uint8_t first = static_cast<uint8_t>(b.first_granule + length - granules);
    uint32_t ref = EmsOnePageBlock(b.slot, b.logical_page, first);
    if (length == granules) {
      RemoveEntry(k);
    } else {
      b.length_minus_1 = static_cast<uint8_t>(length - granules - 1);
      WriteEntry(k, b);
    }
    return ref;
  }
  return 0;
}

uint32_t TakeTwoPages(int granules) {
  int rest = granules - kGranulesPerPage;
  uint32_t whole = 0;
  for (uint32_t k = 1; k <= g_heap.count && whole == 0; ++k)
    if (ReadEntry(k).first_granule == 0 && ReadEntry(k).length_minus_1 == kWholePageLength)
      whole = k;
  if (whole == 0) return 0;
  uint32_t second = 0;
  for (uint32_t k = 1; k <= g_heap.count && second == 0; ++k)
    if (k != whole && ReadEntry(k).first_granule == 0 && Length(ReadEntry(k)) >= rest) second = k;
  if (second == 0) return 0;
  EmsFreeBlock w = ReadEntry(whole);
  EmsFreeBlock s = ReadEntry(second);
  uint32_t ref = uint32_t(s.slot) | uint32_t(w.slot) << 8 | uint32_t(w.logical_page) << 16 |
                 uint32_t(s.logical_page) << 24;
  // Shrink or remove the second block before removing the whole page: removals move the last
  // entry, so the higher index goes first.
  bool second_used_up = Length(s) == rest;
  if (!second_used_up) {
    s.first_granule = static_cast<uint8_t>(rest);
    s.length_minus_1 = static_cast<uint8_t>(Length(s) - rest - 1);
    WriteEntry(second, s);
    RemoveEntry(whole);
  } else if (second > whole) {
    RemoveEntry(second);
    RemoveEntry(whole);
  } else {
    RemoveEntry(whole);
    RemoveEntry(second);
  }
  return ref;
}

bool PageExists(uint8_t slot, uint8_t logical_page) {
  return slot >= 1 && slot <= kLastSlot && logical_page < SlotAt(slot).pages;
}

// Checks that [first, first + granules) of a page is a block the heap could have handed out:
// inside the page and not overlapping a free block.
bool FreeableRange(uint8_t slot, uint8_t page, int first, int granules) {
  if (!PageExists(slot, page) || first + granules > kGranulesPerPage) return false;
  for (uint32_t k = 1; k <= g_heap.count; ++k) {
    EmsFreeBlock b = ReadEntry(k);
    if (b.slot != slot || b.logical_page != page) continue;
    if (first < b.first_granule + Length(b) && b.first_granule < first + granules) return false;
  }
  return true;
}

// Gives [first, first + granules) of a page back, joining it with its free neighbours.
void FreeRange(uint8_t slot, uint8_t page, int first, int granules) {
  uint32_t after = 0, before = 0;
  for (uint32_t k = 1; k <= g_heap.count; ++k) {
    EmsFreeBlock b = ReadEntry(k);
    if (b.slot != slot || b.logical_page != page) continue;
    if (b.first_granule == first + granules) after = k;
    if (b.first_granule + Length(b) == first) before = k;
  }
  if (after != 0 && before != 0) {
    EmsFreeBlock b = ReadEntry(before);
    b.length_minus_1 = static_cast<uint8_t>(Length(b) + granules + Length(ReadEntry(after)) - 1);
    WriteEntry(before, b);
    RemoveEntry(after);
  } else if (after != 0) {
    EmsFreeBlock b = ReadEntry(after);
    b.length_minus_1 = static_cast<uint8_t>(Length(b) + granules - 1);
    b.first_granule = static_cast<uint8_t>(first);
    WriteEntry(after, b);
  } else if (before != 0) {
    EmsFreeBlock b = ReadEntry(before);
    b.length_minus_1 = static_cast<uint8_t>(Length(b) + granules - 1);
    WriteEntry(before, b);
  } else {
    AddEntry(
        EmsFreeBlock{static_cast<uint8_t>(first), page, static_cast<uint8_t>(granules - 1), slot});
  }
}

// --- the page-frame state ----------------------------------------------------------------------

// Makes physical page p the most recently used.
void Touch(int p) {
  int order[4];
  for (int i = 0; i < 4; ++i) order[i] = (g_heap.order >> (6 - 2 * i)) & 3;
  int out[4], n = 0;
  for (int i = 0; i < 4; ++i)
    if (order[i] != p) out[n++] = order[i];
  out[n] = p;
  g_heap.order = static_cast<uint8_t>(out[0] << 6 | out[1] << 4 | out[2] << 2 | out[3]);
}

int LeastRecent() { return g_heap.order >> 6; }

int FindInFrame(uint16_t key) {
  for (int p = 0; p < 4; ++p)
    if (g_heap.occupancy[p] == key) return p;
  return -1;
}

uint16_t FrameKey(uint8_t slot, uint8_t logical_page) {
  return static_cast<uint16_t>(logical_page * 256 + slot);
}

bool MapPhysical(int p, uint8_t slot, uint8_t logical_page) {
  if (!PageExists(slot, logical_page)) return false;
  if (pc::EmsMapPage(static_cast<uint8_t>(p), logical_page, SlotAt(slot).handle) !=
      pc::ems_status::kOk)
    return false;
  g_heap.occupancy[p] = FrameKey(slot, logical_page);
  return true;
}

// Takes a page out of physical page p, which becomes the next to be reused.
bool UnmapPhysical(int p, uint8_t slot) {
  if (pc::EmsMapPage(static_cast<uint8_t>(p), pc::kEmsUnmap, SlotAt(slot).handle) !=
      pc::ems_status::kOk)
    return false;
  g_heap.occupancy[p] = 0;
  int order[4], n = 1;
  order[0] = p;
  for (int i = 0; i < 4; ++i) {
    int q = (g_heap.order >> (6 - 2 * i)) & 3;
    if (q != p) order[n++] = q;
  }
  g_heap.order = static_cast<uint8_t>(order[0] << 6 | order[1] << 4 | order[2] << 2 | order[3]);
  return true;
}

uint8_t* FrameAddress(int p, int granule) {
  return pc::EmsFrame() + p * kPageBytes + granule * kEmsGranuleBytes;
}

// --- set-up and release ------------------------------------------------------------------------

bool DriverPresent() {
  std::vector<uint8_t> name = pc::EmsDeviceName();
  if (name.size() == 8 && std::memcmp(name.data(), "EMMXXXX0", 8) == 0) return true;
  // The driver's device can also be found as a file of that name.
  pc::DosHandle h = pc::kNoDosHandle;
  if (pc::Dos().Open("EMMXXXX0", pc::kDosReadOnly, h) == pc::dos_error::kNone) {
    pc::Dos().Close(h);
    return true;
  }
  return false;
}

void DeallocateAll() {
  for (int s = kLastSlot; s >= kFirstSlot; --s) {
    Slot& slot = SlotAt(s);
    if (slot.handle == 0) continue;
    if (slot.saved) pc::EmsRestoreMapping(slot.handle);
    pc::EmsDeallocatePages(slot.handle);
    slot = Slot{};
  }
}

uint32_t PoolAllocate(uint32_t bytes) { return EmsHeapAllocate(bytes); }
void PoolFree(uint32_t block, uint32_t bytes) { EmsHeapFree(block, bytes); }
uint8_t* PoolMap(uint32_t block) { return EmsHeapMap(block); }
int PoolSave() { return EmsHeapSaveContext(); }
void PoolRestore(int slot) { EmsHeapRestoreContext(slot); }
void PoolOutOfMemory(bool enabled) {
  if (!enabled) {
    g_heap.suspended_out_of_memory = g_heap.out_of_memory;
    g_heap.out_of_memory = nullptr;
  } else {
    g_heap.out_of_memory = g_heap.suspended_out_of_memory;
    g_heap.suspended_out_of_memory = nullptr;
  }
}

const ExpandedMemoryHeap kPoolTable = {PoolAllocate, PoolFree,    PoolMap,
                                       PoolSave,     PoolRestore, PoolOutOfMemory};

}  // namespace

bool EmsHeapSetUp(uint16_t pages_to_leave) {
  if (g_heap.available) return true;
  if (!DriverPresent()) return false;
  uint8_t version = 0;
  uint16_t segment = 0, unallocated = 0, total = 0;
  if (pc::EmsGetVersion(version) != pc::ems_status::kOk || version < 0x32) return false;
  if (pc::EmsGetPageFrame(segment) != pc::ems_status::kOk) return false;
  if (pc::EmsGetPageCounts(unallocated, total) != pc::ems_status::kOk) return false;

  int32_t n = int32_t(unallocated) - (int32_t(pages_to_leave) + 4);
  if (n < 8) return false;
  // Eight slots of at most 255 pages each: a larger expanded memory is used up to what the
  // slots can hold rather than not at all.
  if (n > int32_t(kEmsMaxHeapPages)) n = kEmsMaxHeapPages;
  int q = n / 8, r = n % 8;

  SlotAt(-1).pages = 1;
  SlotAt(0).pages = 3;
  for (int s = 1; s <= 8; ++s) SlotAt(s).pages = static_cast<uint8_t>(s > 8 - r ? q + 1 : q);
  for (int s = kFirstSlot; s <= kLastSlot; ++s) {
    uint16_t handle = 0;
    if (pc::EmsAllocatePages(SlotAt(s).pages, handle) != pc::ems_status::kOk) {
      SlotAt(s).pages = 0;
      DeallocateAll();
      return false;
    }
    SlotAt(s).handle = handle;
  }

  // Map the table in, fill it with one whole free page per heap page, keep the table mapping
  // under slot 0 and put the application's mapping back.
  bool ok = pc::EmsSaveMapping(SlotAt(-1).handle) == pc::ems_status::kOk;
  if (ok) SlotAt(-1).saved = true;
  ok = ok && pc::EmsMapPage(0, 0, SlotAt(-1).handle) == pc::ems_status::kOk;
  for (uint8_t p = 1; ok && p <= 3; ++p)
    ok = pc::EmsMapPage(p, p - 1, SlotAt(0).handle) == pc::ems_status::kOk;
  if (!ok) {
    DeallocateAll();
    return false;
  }
  std::memset(pc::EmsFrame(), 0, pc::kEmsFrameBytes);
  g_heap.count = 0;
  for (int s = 1; s <= 8; ++s)
    for (int page = 0; page < SlotAt(s).pages; ++page)
      AddEntry(
          EmsFreeBlock{0, static_cast<uint8_t>(page), kWholePageLength, static_cast<uint8_t>(s)});
  ok = pc::EmsSaveMapping(SlotAt(0).handle) == pc::ems_status::kOk;
  if (ok) SlotAt(0).saved = true;
  ok = ok && pc::EmsRestoreMapping(SlotAt(-1).handle) == pc::ems_status::kOk;
  if (!ok) {
    DeallocateAll();
    return false;
  }
  SlotAt(-1).saved = false;

  g_heap.frame_segment = segment;
  g_heap.pages = static_cast<uint32_t>(n);
  g_heap.order = kEmsInitialOrder;
  g_heap.occupancy = {};
  g_heap.in_out_of_memory = false;
  g_heap.available = true;
  pc::AddExitHook("expanded-memory heap", [] { EmsHeapRelease(); });
  SetExpandedMemoryHeap(&kPoolTable);
  return true;
}

bool EmsHeapAvailable() { return g_heap.available; }

uint32_t EmsHeapAllocate(uint32_t size) {
  if (!g_heap.available) {
    Fail(err::kNoHeap);
    return 0;
  }
  if (size > kEmsMaxBlockBytes) {
    Fail(err::kSizeTooLarge);
    return 0;
  }
  if (size == 0) return 0;
  int granules = static_cast<int>((size + kEmsGranuleBytes - 1) / kEmsGranuleBytes);
  if (!EnterTable()) return 0;
  uint32_t ref = 0;
  for (;;) {
    ref = granules <= kGranulesPerPage ? TakeOnePage(granules) : TakeTwoPages(granules);
    if (ref != 0 || g_heap.out_of_memory == nullptr || g_heap.in_out_of_memory) break;
    g_heap.in_out_of_memory = true;
    int answer = g_heap.out_of_memory(size);
    g_heap.in_out_of_memory = false;
    if (answer == kEmsOomError) {
      if (LeaveTable()) Fail(err::kOutOfMemory);
      return 0;
    }
    if (answer != kEmsOomRetry) break;
  }
  if (!LeaveTable()) return 0;
  return ref;
}

void EmsHeapFree(uint32_t block, uint32_t size) {
  if (!g_heap.available) return Fail(err::kNoHeap);
  if (block == 0) return Fail(err::kNullBlock);
  if (size > kEmsMaxBlockBytes) return Fail(err::kSizeTooLarge);
  if (size == 0) return;
  const uint8_t b0 = block & 0xFF, b1 = (block >> 8) & 0xFF, b2 = (block >> 16) & 0xFF,
                b3 = (block >> 24) & 0xFF;
  int granules = static_cast<int>((size + kEmsGranuleBytes - 1) / kEmsGranuleBytes);
  if (!EnterTable()) return;
  int error = 0;
  if (granules > kGranulesPerPage) {
    // Whole page (slot b1, page b2), then the rest from granule 0 of page (slot b0, page b3).
    int rest = granules - kGranulesPerPage;
    if (b1 == 0 || !FreeableRange(b1, b2, 0, kGranulesPerPage) || !FreeableRange(b0, b3, 0, rest) ||
        (b0 == b1 && b2 == b3)) {
      error = err::kNotTwoPageBlock;
    } else {
      AddEntry(EmsFreeBlock{0, b2, kWholePageLength, b1});
      FreeRange(b0, b3, 0, rest);
    }
  } else {
    if (b1 != 0 || !FreeableRange(b0, b3, b2, granules)) {
      error = err::kNotOnePageBlock;
    } else {
      FreeRange(b0, b3, b2, granules);
    }
  }
  if (LeaveTable() && error != 0) Fail(error);
}

uint8_t* EmsHeapMap(uint32_t block) {
  if (!g_heap.available) {
    Fail(err::kNoHeap);
    return nullptr;
  }
  if (g_heap.in_out_of_memory) {
    Fail(err::kMapInCallback);
    return nullptr;
  }
  const uint8_t b0 = block & 0xFF, b1 = (block >> 8) & 0xFF, b2 = (block >> 16) & 0xFF,
                b3 = (block >> 24) & 0xFF;
  if (b1 == 0) {
    uint16_t key = FrameKey(b0, b3);
    int p = FindInFrame(key);
    if (p < 0) {
      p = LeastRecent();
      if (!MapPhysical(p, b0, b3)) {
        Fail(err::kMapOnePage);
        return nullptr;
      }
    }
    Touch(p);
    return FrameAddress(p, b2);
  }
  // A two-page block needs an aligned pair of physical pages, the whole page first. A half that
  // is already in the frame elsewhere (it shares its page with a one-page block mapped there) is
  // taken out of that physical page and mapped where the pair needs it.
  if (b0 == b1 && b2 == b3) {  // both halves name one page: not a block of this heap
    Fail(err::kMapWholePage);
    return nullptr;
  }
  int pw = FindInFrame(FrameKey(b1, b2));
  int ps = FindInFrame(FrameKey(b0, b3));
  int base = (pw >= 0 && pw % 2 == 0)   ? pw
             : (ps >= 0 && ps % 2 == 1) ? ps - 1
                                        : (LeastRecent() & ~1);
  if (pw >= 0 && pw != base) {
    if (!UnmapPhysical(pw, b1)) {
      Fail(err::kWholePageMisplaced);
      return nullptr;
    }
    pw = -1;
  }
  if (ps >= 0 && ps != base + 1) {
    if (!UnmapPhysical(ps, b0)) {
      Fail(err::kSecondPageMisplaced);
      return nullptr;
    }
    ps = -1;
  }
  if (pw != base && !MapPhysical(base, b1, b2)) {
    Fail(err::kMapWholePage);
    return nullptr;
  }
  Touch(base);
  if (ps != base + 1 && !MapPhysical(base + 1, b0, b3)) {
    Fail(err::kMapSecondPage);
    return nullptr;
  }
  Touch(base + 1);
  return FrameAddress(base, 0);
}

int EmsHeapSaveContext() {
  if (!g_heap.available) {
    Fail(err::kNoHeap);
    return 0;
  }
  for (int s = 1; s <= 8; ++s) {
    Slot& slot = SlotAt(s);
    if (slot.saved) continue;
    if (pc::EmsSaveMapping(slot.handle) != pc::ems_status::kOk) {
      Fail(err::kContextSave);
      return 0;
    }
    slot.saved = true;
    slot.occupancy = g_heap.occupancy;
    slot.order = g_heap.order;
    return s;
  }
  Fail(err::kNoContextSlot);
  return 0;
}

void EmsHeapRestoreContext(int s) {
  if (!g_heap.available) return Fail(err::kNoHeap);
  if (s < 1 || s > 8 || !SlotAt(s).saved) return Fail(err::kContextRestore);
  Slot& slot = SlotAt(s);
  if (pc::EmsRestoreMapping(slot.handle) != pc::ems_status::kOk) return Fail(err::kContextRestore);
  slot.saved = false;
  g_heap.occupancy = slot.occupancy;
  g_heap.order = slot.order;
}

void EmsHeapRelease() {
  if (!g_heap.available) return;
  g_heap.available = false;
  if (GetExpandedMemoryHeap() == &kPoolTable) SetExpandedMemoryHeap(nullptr);
  DeallocateAll();
  g_heap.count = 0;
  g_heap.pages = 0;
  g_heap.occupancy = {};
  g_heap.order = kEmsInitialOrder;
}

EmsOutOfMemoryCallback SetEmsOutOfMemoryCallback(EmsOutOfMemoryCallback callback) {
  EmsOutOfMemoryCallback old = g_heap.out_of_memory;
  g_heap.out_of_memory = callback;
  return old;
}

EmsErrorCallback SetEmsErrorCallback(EmsErrorCallback callback) {
  EmsErrorCallback old = g_heap.on_error;
  g_heap.on_error = callback;
  return old;
}

std::vector<EmsFreeBlock> EmsHeapFreeBlocks() {
  std::vector<EmsFreeBlock> out;
  if (!g_heap.available) return out;
  if (!EnterTable()) return out;
  for (uint32_t k = 1; k <= g_heap.count; ++k) out.push_back(ReadEntry(k));
  LeaveTable();
  return out;
}

EmsSlotView EmsHeapSlot(int s) {
  if (s < kFirstSlot || s > kLastSlot) return {};
  const Slot& slot = SlotAt(s);
  return EmsSlotView{slot.handle, slot.pages, slot.saved};
}

uint32_t EmsHeapPageCount() { return g_heap.pages; }
uint8_t EmsHeapOrder() { return g_heap.order; }
std::array<uint16_t, 4> EmsHeapOccupancy() { return g_heap.occupancy; }

}  // namespace store
