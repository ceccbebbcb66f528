#pragma once
// The program heap as a DOS program sees it: a fixed budget of bytes from which blocks are taken
// and given back, with the two questions a Turbo-style heap answers: how much is free in total
// (`HeapMemAvail`) and how large the largest free block is (`HeapMaxAvail`).
//
// Blocks are rounded up to 8 bytes, as the DOS heap did. The memory handed out is real host
// memory; the budget only models how much of it a DOS program could have had, with fragmentation
// modelled by a first-fit free list over the budget's address range.
//
// The budget is a platform setting (ZIM_HEAP_BYTES, default kDefaultHeapBytes).
#include <cstdint>

namespace pc {

// About what a DOS program of this size had left in 640 KB with DOS and drivers loaded.
constexpr uint32_t kDefaultHeapBytes = 400 * 1024;

// What the clock program keeps free of its heap when the store takes its page buffers (the
// reserve it starts the engine with). The tools start the engine with the same reserve, so they
// work with the pool the programs have.
constexpr int32_t kProgramHeapReserve = 70000;

// A block of `size` bytes (rounded up to 8), or nullptr when no free block is that large.
void* HeapGetMem(uint32_t size);
// Gives back a block; `size` must be the size it was taken with.
void HeapFreeMem(void* block, uint32_t size);

uint32_t HeapMemAvail();  // free bytes in total
uint32_t HeapMaxAvail();  // size of the largest free block

// Sets a new budget (rounded down to 8 bytes); only valid while no block is taken (start-up and
// tests). False, and the budget unchanged, while blocks are taken.
bool HeapSetBudget(uint32_t bytes);

}  // namespace pc
