#pragma once
// The expanded-memory page heap: blocks of up to 32 KB in LIM expanded memory, made addressable
// through the EMS page frame. Set up at program start when a driver is present, released at
// program end; the buffer pool keeps page buffers in it when asked to.
//
// Handles. The heap owns ten EMS handles in slots -1..8:
//   slot -1   1 page   first 16 KB of the block table; its save area keeps the application's
//                      mapping while the table is mapped in
//   slot  0   3 pages  the other 48 KB of the block table; its save area keeps the table mapping
//   slots 1..8         the heap's pages, n div 8 each, the last n mod 8 slots one more
//
// Block table. With slot -1's page in physical page 0 and slot 0's three pages in physical pages
// 1..3 the table fills the page frame: entry k (1..16383) at frame offset 4 k, the first `count`
// entries in use, each one free block inside one 16 KB logical page:
//   OFFSET SIZE  DESCRIPTION
//   0      1     first 64-byte granule of the block within its page (0..255)
//   1      1     logical page number within the slot's handle
//   2      1     length in granules minus 1 (255: the whole page)
//   3      1     slot 1..8
//
// Block reference (32-bit) of a block within one page:
//   byte 0 slot, byte 1 0, byte 2 first granule, byte 3 logical page.
// A block above 16 KB is a whole page followed by the front of a second page:
//   byte 0 slot and byte 3 logical page of the second page, byte 1 slot and byte 2 logical page
//   of the whole page; the block starts at granule 0 of the whole page and is mapped into two
//   adjacent physical pages (0 and 1, or 2 and 3).
//
// Page-frame state. For each physical page the logical page it shows (logical page x 256 + slot,
// 0 for none) and an order byte of four 2-bit physical page numbers from least recently used
// (bits 7-6) to most recently used (bits 1-0), 1Bh at the start. A map goes to the least
// recently used physical page unless the page is already in the frame.
//
// Errors are numbers: 50 no heap, 60 map while the out-of-memory callback runs, 100..103 the
// table bracket (save -1, restore 0, save 0, restore -1), 110..112 context save and restore,
// 120 size above 32768, 121 out of memory (callback answered 0), 130 null reference, 131 a size
// above 16 KB with a one-page reference, 132 a one-page size with a two-page reference (or a
// reference that names no allocated block), 140..142 failed mappings (one page, the whole page,
// the second page of a two-page block), 200/201 a half of a two-page block that is in the frame
// outside the pair it needs and cannot be taken out there (the whole page, the second page).
// Without an error callback an error writes an empty line and "EMSHeap: error " with the number to
// standard output and ends the program with exit code 0 (exit hooks run).
#include <array>
#include <cstdint>
#include <vector>

namespace store {

namespace ems_heap_error {
constexpr int kNoHeap = 50;
constexpr int kMapInCallback = 60;
constexpr int kTableSaveApplication = 100;
constexpr int kTableRestoreTable = 101;
constexpr int kTableSaveTable = 102;
constexpr int kTableRestoreApplication = 103;
constexpr int kContextSave = 110;
constexpr int kNoContextSlot = 111;
constexpr int kContextRestore = 112;
constexpr int kSizeTooLarge = 120;
constexpr int kOutOfMemory = 121;
constexpr int kNullBlock = 130;
constexpr int kNotTwoPageBlock = 131;
constexpr int kNotOnePageBlock = 132;
constexpr int kMapOnePage = 140;
constexpr int kMapWholePage = 141;
constexpr int kMapSecondPage = 142;
constexpr int kWholePageMisplaced = 200;
constexpr int kSecondPageMisplaced = 201;
}  // namespace ems_heap_error

constexpr uint32_t kEmsGranuleBytes = 64;
constexpr uint32_t kEmsMaxBlockBytes = 32768;
constexpr int kEmsTableEntries = 16383;
constexpr uint32_t kEmsMaxHeapPages = 8 * 255;  // eight slots of at most 255 pages
constexpr uint8_t kEmsInitialOrder = 0x1B;      // physical pages 0, 1, 2, 3 from LRU to MRU

// Answers of the out-of-memory callback.
constexpr int kEmsOomError = 0;  // error 121
constexpr int kEmsOomNone = 1;   // the allocation gives none
constexpr int kEmsOomRetry = 2;  // try again
using EmsOutOfMemoryCallback = int (*)(uint32_t size);
// Receives every error number; true ends the program (exit code 0, nothing written).
using EmsErrorCallback = bool (*)(int error);

// Sets the heap up when a driver is present, leaving `pages_to_leave` pages to others. On
// success installs the program-end release and offers the heap to the buffer pool.
bool EmsHeapSetUp(uint16_t pages_to_leave = 0);
bool EmsHeapAvailable();

// A block of `size` bytes (0..32768), or 0 for none.
uint32_t EmsHeapAllocate(uint32_t size);
void EmsHeapFree(uint32_t block, uint32_t size);
// Maps the block in and returns its address in the page frame (nullptr after an error).
uint8_t* EmsHeapMap(uint32_t block);
// Saves the mapping; the context slot 1..8, or 0 after an error.
int EmsHeapSaveContext();
void EmsHeapRestoreContext(int slot);
// Restores saved mappings and gives every handle back (program end).
void EmsHeapRelease();

EmsOutOfMemoryCallback SetEmsOutOfMemoryCallback(EmsOutOfMemoryCallback callback);
EmsErrorCallback SetEmsErrorCallback(EmsErrorCallback callback);

// --- inspection, for tests ------------------------------------------------------------------

struct EmsFreeBlock {
  uint8_t first_granule = 0;
  uint8_t logical_page = 0;
  uint8_t length_minus_1 = 0;
  uint8_t slot = 0;
  bool operator==(const EmsFreeBlock&) const = default;
};
// The block table's entries in use, in table order (maps the table in and out).
std::vector<EmsFreeBlock> EmsHeapFreeBlocks();

struct EmsSlotView {
  uint16_t handle = 0;
  uint8_t pages = 0;
  bool saved = false;
};
EmsSlotView EmsHeapSlot(int slot);  // -1..8
uint32_t EmsHeapPageCount();
uint8_t EmsHeapOrder();
std::array<uint16_t, 4> EmsHeapOccupancy();

// Block references.
constexpr uint32_t EmsOnePageBlock(uint8_t slot, uint8_t logical_page, uint8_t first_granule) {
  return uint32_t(slot) | uint32_t(first_granule) << 16 | uint32_t(logical_page) << 24;
}

}  // namespace store
