#include "store/page_buffers.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/heap.h"
#include "store/ems_hooks.h"
#include "store/engine_files.h"
#include "store/status.h"

namespace store {
namespace {

namespace fmt = format;

struct Pool {
  std::vector<BufferNode> nodes;
  uint32_t head = kNoNode;
  std::vector<uint32_t> buckets;  // power-of-two size; kNoNode for an empty bucket
  uint32_t bucket_mask = 0;
  // kEntriesPerPage key prefixes per node, entry i at [node * 62 + i - 1].
  std::vector<uint64_t> prefixes;
};

Pool g_pool;
const ExpandedMemoryHeap* g_expanded = nullptr;

// --- ring
// -----------------------------------------------------------------------------------------

uint32_t MostRecent() { return g_pool.nodes[g_pool.head].less_recent; }

void MakeNode(uint8_t* location, uint32_t expanded_block, bool in_expanded, void* heap_block) {
  BufferNode node;
  node.location = location;
  node.expanded_block = expanded_block;
  node.in_expanded_memory = in_expanded;
  node.node_heap_block = heap_block;
  const uint32_t id = static_cast<uint32_t>(g_pool.nodes.size());
  g_pool.nodes.push_back(node);
  BufferNode& n = g_pool.nodes[id];
  if (g_pool.head == kNoNode) {
    g_pool.head = id;
    n.less_recent = n.more_recent = id;
    return;
  }
  // Directly after the head on its more-recent side: the next one to be reused after the head.
  BufferNode& head = g_pool.nodes[g_pool.head];
  n.less_recent = g_pool.head;
  n.more_recent = head.more_recent;
  g_pool.nodes[head.more_recent].less_recent = id;
  head.more_recent = id;
}

// Makes `id` the most recently used node.
void Touch(uint32_t id) {
  const uint32_t mru = MostRecent();
  if (id == mru) return;
  if (id == g_pool.head) {  // around the ring the old head is then the most recently used
    g_pool.head = g_pool.nodes[id].more_recent;
    return;
  }
  BufferNode& n = g_pool.nodes[id];
  g_pool.nodes[n.less_recent].more_recent = n.more_recent;
  g_pool.nodes[n.more_recent].less_recent = n.less_recent;
  const uint32_t mru_now = MostRecent();
  n.less_recent = mru_now;
  n.more_recent = g_pool.head;
  g_pool.nodes[mru_now].more_recent = id;
  g_pool.nodes[g_pool.head].less_recent = id;
}

// --- hash
// -----------------------------------------------------------------------------------------

uint32_t Bucket(const KeyedFileRecord* owner, uint16_t index, int32_t page) {
  uint64_t h = reinterpret_cast<uintptr_t>(owner) * 0x9E3779B97F4A7C15ull;
  h ^= (static_cast<uint64_t>(index) << 32) ^ static_cast<uint32_t>(page);
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h >> 32) & g_pool.bucket_mask;
}

uint32_t Find(const KeyedFileRecord* owner, uint16_t index, int32_t page) {
  for (uint32_t id = g_pool.buckets[Bucket(owner, index, page)]; id != kNoNode;
       id = g_pool.nodes[id].hash_next) {
    const BufferNode& n = g_pool.nodes[id];
    if (n.owner == owner && n.page == page && n.index == index) return id;
  }
  return kNoNode;
}

void SetOwner(uint32_t id, KeyedFileRecord* owner, uint16_t index, int32_t page) {
  BufferNode& n = g_pool.nodes[id];
  n.owner = owner;
  n.index = index;
  n.page = page;
  uint32_t& bucket = g_pool.buckets[Bucket(owner, index, page)];
  n.hash_next = bucket;
  bucket = id;
}

// The node holds no page any more.
void ClearOwner(uint32_t id) {
  BufferNode& n = g_pool.nodes[id];
  if (n.owner == nullptr) return;
  uint32_t* link = &g_pool.buckets[Bucket(n.owner, n.index, n.page)];
  while (*link != id) link = &g_pool.nodes[*link].hash_next;
  *link = n.hash_next;
  n.hash_next = kNoNode;
  n.owner = nullptr;
}

void BuildHash() {
  uint32_t size = 16;
  while (size < 2 * g_pool.nodes.size()) size *= 2;
  g_pool.buckets.assign(size, kNoNode);
  g_pool.bucket_mask = size - 1;
  g_pool.prefixes.assign(g_pool.nodes.size() * fmt::kEntriesPerPage, 0);
}

const uint64_t* PrefixesOf(uint32_t id) {
  return g_pool.prefixes.data() + static_cast<size_t>(id) * fmt::kEntriesPerPage;
}

void FillPrefixes(uint32_t id, const uint8_t* page, int count) {
  uint64_t* out = g_pool.prefixes.data() + static_cast<size_t>(id) * fmt::kEntriesPerPage;
  for (int i = 1; i <= count; ++i) {
    const uint8_t* key = page + fmt::UnpackedEntryOffset(i) + fmt::kEntryKey;
    out[i - 1] = KeyPrefix(key + 1, key[0]);
  }
}

// --- buffers
// --------------------------------------------------------------------------------------

// The buffer's address; expanded-memory buffers are mapped in first, and the first mapping of
// an operation saves the mapping context for the exit step.
uint8_t* Address(BufferNode& n) {
  if (!n.in_expanded_memory) return n.location;
  if (g_engine.saved_context == 0 && g_expanded->save_context != nullptr)
    g_engine.saved_context = g_expanded->save_context();
  return g_expanded->map(n.expanded_block);
}

void InitBuffer(uint8_t* buffer, uint32_t id) {
  std::memset(buffer, 0, fmt::kBufferSize);
  pc::StoreS32(buffer + fmt::kBufferNodeRef, static_cast<int32_t>(id));
}

// Stored layout (stride L + 9) to the unpacked one (stride 89); moves from the last entry down
// so that nothing is overwritten before it has moved.
void Unpack(uint8_t* page, int key_length, int count) {
  const size_t stride = static_cast<size_t>(fmt::EntrySize(key_length));
  if (stride == fmt::kUnpackedEntryStride) return;
  for (int i = count; i >= 2; --i)
    std::memmove(page + fmt::UnpackedEntryOffset(i), page + fmt::PackedEntryOffset(i, key_length),
                 stride);
}

void Pack(uint8_t* page, int key_length, int count) {
  const size_t stride = static_cast<size_t>(fmt::EntrySize(key_length));
  if (stride == fmt::kUnpackedEntryStride) return;
  for (int i = 2; i <= count; ++i)
    std::memmove(page + fmt::PackedEntryOffset(i, key_length), page + fmt::UnpackedEntryOffset(i),
                 stride);
}

int PageCount(const uint8_t* page) { return pc::LoadU16(page + fmt::kPageCount); }

int64_t PageOffset(const KeyedFileRecord& file, int k, int32_t page) {
  return static_cast<int64_t>(page) * file.group_size + file.descriptors[k].group_offset;
}

// A freshly read page (still packed) can be part of a valid tree: at most 62 entries, every
// key length byte within L. `got` bytes were read.
bool PageIsSound(const uint8_t* page, int key_length, uint32_t got) {
  if (got < fmt::kPageEntriesOffset) return Fail(status::kShortRead);
  const int count = PageCount(page);
  if (count > fmt::kEntriesPerPage) return Fail(status::kIndexUnusable);
  if (got < fmt::PackedPageBytes(count, key_length)) return Fail(status::kShortRead);
  for (int i = 1; i <= count; ++i)
    if (page[fmt::PackedEntryOffset(i, key_length) + fmt::kEntryKey] > key_length)
      return Fail(status::kIndexUnusable);
  return true;
}

}  // namespace

void SetExpandedMemoryHeap(const ExpandedMemoryHeap* heap) { g_expanded = heap; }
const ExpandedMemoryHeap* GetExpandedMemoryHeap() { return g_expanded; }

bool PoolBuilt() { return g_pool.head != kNoNode; }
uint32_t PoolSize() { return static_cast<uint32_t>(g_pool.nodes.size()); }

bool BuildPool(int32_t heap_reserve, uint16_t expanded_count, int32_t& counts) {
  ReleasePool();
  uint32_t reserve = heap_reserve < 0 ? 0 : static_cast<uint32_t>(heap_reserve);
  bool minimum_mode = false;
  if (reserve >= (1u << 30)) {
    reserve -= 1u << 30;
    minimum_mode = true;
  }
  g_pool.nodes.reserve(minimum_mode ? kMinBuffers : 256);

  uint32_t count = 0;
  if (expanded_count > 0 && g_expanded != nullptr && g_expanded->allocate != nullptr) {
    if (g_expanded->enable_out_of_memory_callback) g_expanded->enable_out_of_memory_callback(false);
    if (g_expanded->save_context) g_engine.saved_context = g_expanded->save_context();
    while (pc::HeapMemAvail() > 32 + reserve && pc::HeapMaxAvail() >= fmt::kNodeHeapBytes &&
           count < expanded_count) {
      const uint32_t block = g_expanded->allocate(fmt::kBufferSize);
      if (block == 0) break;
      void* node_block = pc::HeapGetMem(fmt::kNodeHeapBytes);
      MakeNode(nullptr, block, true, node_block);
      InitBuffer(g_expanded->map(block), count);
      ++count;
    }
    if (g_expanded->enable_out_of_memory_callback) g_expanded->enable_out_of_memory_callback(true);
    RestoreExpandedContext();
  }
  const uint32_t expanded = count;
  const uint32_t target =
      minimum_mode ? (expanded < kMinBuffers ? kMinBuffers - expanded : 0) : kMaxBuffers - expanded;
  while (pc::HeapMemAvail() >= fmt::kBufferSize + 32 + reserve &&
         pc::HeapMaxAvail() >= fmt::kBufferSize && count < expanded + target) {
    auto* buffer = static_cast<uint8_t*>(pc::HeapGetMem(fmt::kBufferSize));
    if (buffer == nullptr) break;
    if (pc::HeapMaxAvail() < fmt::kNodeHeapBytes) {
      pc::HeapFreeMem(buffer, fmt::kBufferSize);
      break;
    }
    MakeNode(buffer, 0, false, pc::HeapGetMem(fmt::kNodeHeapBytes));
    InitBuffer(buffer, count);
    ++count;
  }
  if (count < kMinBuffers) {
    ReleasePool();
    return Fail(status::kTooFewBuffers);
  }
  BuildHash();
  counts = static_cast<int32_t>((expanded << 16) | (count - expanded));
  return true;
}

void ReleasePool() {
  for (BufferNode& n : g_pool.nodes) {
    if (n.in_expanded_memory) {
      if (g_expanded != nullptr && g_expanded->free != nullptr)
        g_expanded->free(n.expanded_block, fmt::kBufferSize);
    } else if (n.location != nullptr) {
      pc::HeapFreeMem(n.location, fmt::kBufferSize);
    }
    if (n.node_heap_block != nullptr) pc::HeapFreeMem(n.node_heap_block, fmt::kNodeHeapBytes);
  }
  g_pool.nodes.clear();
  g_pool.nodes.shrink_to_fit();
  g_pool.buckets.clear();
  g_pool.prefixes.clear();
  g_pool.prefixes.shrink_to_fit();
  g_pool.head = kNoNode;
}

uint64_t KeyPrefix(const uint8_t* key, size_t length) {
  uint8_t bytes[8] = {};
  std::memcpy(bytes, key, length < 8 ? length : 8);
  return pc::LoadBigEndianU64(bytes);
}

uint8_t* GetPage(KeyedFileRecord& file, int k, int32_t page, const uint64_t** key_prefixes) {
  const uint16_t index = static_cast<uint16_t>(k);
  // The page asked for last (a walk through one leaf) needs neither the hash nor a touch.
  uint32_t hit = MostRecent();
  const BufferNode& mru = g_pool.nodes[hit];
  if (mru.owner != &file || mru.page != page || mru.index != index) {
    hit = Find(&file, index, page);
    if (hit != kNoNode) Touch(hit);
  }
  if (hit != kNoNode) {
    if (key_prefixes != nullptr) *key_prefixes = PrefixesOf(hit);
    return Address(g_pool.nodes[hit]);
  }
  // Page 0 holds the index header and a negative number names no page: a tree that points
  // there is damaged.
  if (page < 1) {
    Fail(status::kIndexUnusable);
    return nullptr;
  }
  const uint32_t id = g_pool.head;
  if (g_pool.nodes[id].changed && !WritePage(id, true)) return nullptr;
  ClearOwner(id);
  BufferNode& n = g_pool.nodes[id];
  uint8_t* buffer = Address(n);
  const KeyDescriptor& d = file.descriptors[k];
  const uint32_t page_size = static_cast<uint32_t>(d.slot_size);
  uint32_t got = 0;
  // A page whose meaningful bytes are all there is usable even when the file ends before the
  // page's full size.
  const bool read = DosReadAtUpTo(file.index, PageOffset(file, k, page), buffer, page_size, got);
  // A store call made from inside that read (an interrupt handler's; this system makes none, and
  // with expanded buffers it is refused) may have filled this same buffer with a page of its
  // own: that page is gone now, and the buffer must not stay in the hash under its name (it
  // would be linked twice, and a chain could run in a circle).
  ClearOwner(id);
  if (!read) return nullptr;
  if (!PageIsSound(buffer, d.key_length, got)) return nullptr;
  if (got < fmt::kUnpackedPageSize) std::memset(buffer + got, 0, fmt::kUnpackedPageSize - got);
  Unpack(buffer, d.key_length, PageCount(buffer));
  FillPrefixes(id, buffer, PageCount(buffer));
  SetOwner(id, &file, index, page);
  n.changed = false;
  Touch(id);
  if (key_prefixes != nullptr) *key_prefixes = PrefixesOf(id);
  return buffer;
}

bool WritePage(uint32_t id, bool keep_unpacked) {
  BufferNode& n = g_pool.nodes[id];
  KeyedFileRecord& file = *n.owner;
  if (file.journaled && n.journal_pending) {
    bool reopened = false;
    if (!DosCommit(file.journal, reopened)) return false;
    for (BufferNode& other : g_pool.nodes) other.journal_pending = false;
  }
  uint8_t* buffer = Address(n);
  const int key_length = file.descriptors[n.index].key_length;
  const int count = PageCount(buffer);
  n.changed = false;
  Pack(buffer, key_length, count);
  const bool ok = DosWriteAt(file.index, PageOffset(file, n.index, n.page), buffer,
                             static_cast<uint32_t>(fmt::PackedPageBytes(count, key_length)));
  if (!ok) n.changed = true;  // still differs from the file
  if (keep_unpacked || !ok) Unpack(buffer, key_length, count);
  return ok;
}

bool FlushFile(KeyedFileRecord& file, bool release) {
  if (!PoolBuilt()) return true;
  const uint32_t start = g_pool.head;
  uint32_t id = start;
  do {
    const uint32_t next = g_pool.nodes[id].more_recent;
    BufferNode& n = g_pool.nodes[id];
    if (n.owner == &file) {
      if (n.changed && !WritePage(id, !release)) return false;
      if (release) ClearOwner(id);
    }
    id = next;
  } while (id != start);
  if (!release) return true;
  // Touch every node that still holds a page, in ring order, so that the freed buffers gather
  // at the least recently used end and are reused first.
  const uint32_t last = MostRecent();
  id = g_pool.head;
  for (;;) {
    const uint32_t next = g_pool.nodes[id].more_recent;
    const bool is_last = id == last;
    if (g_pool.nodes[id].owner != nullptr) Touch(id);
    if (is_last) break;
    id = next;
  }
  return true;
}

void DropFile(KeyedFileRecord& file) {
  for (uint32_t id = 0; id < g_pool.nodes.size(); ++id) {
    BufferNode& n = g_pool.nodes[id];
    if (n.owner != &file) continue;
    ClearOwner(id);
    n.changed = false;
    n.journal_pending = false;
  }
}

uint8_t* TakeHeadForReplay() {
  const uint32_t id = g_pool.head;
  if (g_pool.nodes[id].changed && !WritePage(id, false)) return nullptr;
  ClearOwner(id);
  g_pool.nodes[id].changed = false;
  return Address(g_pool.nodes[id]);
}

void RestoreExpandedContext() {
  if (g_engine.saved_context == 0) return;
  if (g_expanded != nullptr && g_expanded->restore_context != nullptr)
    g_expanded->restore_context(g_engine.saved_context);
  g_engine.saved_context = 0;
}

std::vector<NodeView> RingFromLeastRecent() {
  std::vector<NodeView> ring;
  if (!PoolBuilt()) return ring;
  uint32_t id = g_pool.head;
  do {
    const BufferNode& n = g_pool.nodes[id];
    ring.push_back({n.owner, n.index, n.page, n.changed, n.in_expanded_memory});
    id = n.more_recent;
  } while (id != g_pool.head && ring.size() <= g_pool.nodes.size());
  return ring;
}

bool PoolInvariantsHold() {
  if (!PoolBuilt()) return g_pool.nodes.empty();
  const size_t count = g_pool.nodes.size();
  size_t seen = 0;
  uint32_t id = g_pool.head;
  do {
    const BufferNode& n = g_pool.nodes[id];
    if (n.more_recent >= count || n.less_recent >= count) return false;
    if (g_pool.nodes[n.more_recent].less_recent != id) return false;
    if (!n.in_expanded_memory &&
        pc::LoadS32(n.location + fmt::kBufferNodeRef) != static_cast<int32_t>(id))
      return false;
    if (n.owner != nullptr && Find(n.owner, n.index, n.page) != id) return false;
    if (n.owner == nullptr && n.changed) return false;
    id = n.more_recent;
    ++seen;
  } while (id != g_pool.head && seen <= count);
  if (seen != count) return false;
  size_t hashed = 0;
  for (uint32_t bucket : g_pool.buckets)
    for (uint32_t h = bucket; h != kNoNode; h = g_pool.nodes[h].hash_next)
      if (++hashed > count) return false;
  size_t owned = 0;
  for (const BufferNode& n : g_pool.nodes) owned += n.owner != nullptr;
  return hashed == owned;
}

}  // namespace store
