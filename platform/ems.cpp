/*
 * Emulates an expanded memory driver in ordinary memory, with one global driver state and a static
 * page frame that programs write to directly. Calls that return a status first pass through Enter,
 * which counts them, rejects them while no driver is installed and fires injected faults; only
 * then are arguments checked. Mapping copies pages between the frame and per-handle storage, so
 * the newest bytes of a logical page are in the frame while it is resident there and in storage
 * otherwise. InstallEmsDriver must come before faults or a version are set, since it resets
 * everything.
 */
#include "platform/ems.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

namespace pc {
namespace {

using Page = std::array<uint8_t, kEmsPageBytes>;

struct PageRef {
  uint16_t handle = 0;  // 0: none
  uint16_t logical = 0;
  bool operator==(const PageRef&) const = default;
  bool none() const { return handle == 0; }
};

using Mapping = std::array<PageRef, kEmsPhysicalPages>;

// The length of pages is the number of pages allocated, even while the entries are still null. At
// most one mapping can be saved per handle.
struct Handle {
  bool used = false;
  std::vector<std::unique_ptr<Page>> pages;  // created on first use; a new page reads as zeros
  std::optional<Mapping> saved;
};

// Fires once: the countdown drops on each matching call, and the status is delivered when it
// reaches zero.
struct Fault {
  int countdown = 0;  // 0: none pending
  uint8_t status = 0;
};

struct Driver {
  bool present = false;
  uint16_t total_pages = 0;
  uint16_t unallocated = 0;
  uint8_t version = 0x40;
  std::array<Handle, kEmsMaxHandles + 1> handles;  // index = handle number, 0 unused
  Mapping visible{};                               // what each physical page shows
  // Differs from visible after an unmap, which clears visible only, and when one logical page is
  // mapped twice, where both physical pages show it but only the last one mapped is resident. A
  // logical page is resident in at most one place.
  Mapping resident{};  // whose contents each physical page holds (authoritative copy)
  std::array<Fault, 256> faults{};
  uint64_t calls = 0;
  uint64_t bytes_copied = 0;
};

alignas(16) uint8_t g_frame[kEmsFrameBytes];
Driver g_driver;

// The range test must come first, as it guards the array index.
bool ValidHandle(uint16_t h) { return h >= 1 && h <= kEmsMaxHandles && g_driver.handles[h].used; }

// Does no checking: the caller must pass a handle in use and a logical page within its size.
Page& Storage(const PageRef& ref) {
  auto& slot = g_driver.handles[ref.handle].pages[ref.logical];
  if (!slot) slot = std::make_unique<Page>(Page{});
  return *slot;
}

uint8_t* FramePage(int physical) { return g_frame + physical * kEmsPageBytes; }

// Writes a physical page's contents back to the logical page it holds, and forgets it.
void FlushResident(int physical) {
  // A page that was never stored before gets its storage here. The frame bytes themselves are left
  // as they are.
  PageRef& r = g_driver.resident[physical];
  if (r.none()) return;
  std::memcpy(Storage(r).data(), FramePage(physical), kEmsPageBytes);
  g_driver.bytes_copied += kEmsPageBytes;
  r = PageRef{};
}

void MapInto(int physical, PageRef ref) {
  if (ref.none()) {  // unmapped: the contents stay held until another page comes in
    g_driver.visible[physical] = PageRef{};
    return;
  }
  // Mapping a page back where it is still resident costs no copy, and must not reload from
  // storage, which may be older than the frame.
  if (g_driver.resident[physical] != ref) {
    // Has to run before the copy below overwrites the only current copy of the old page.
    FlushResident(physical);
    // The page's current contents are either held by another physical page (which then gives
    // them up, its copy now being the stale one) or in the page's own storage.
    const uint8_t* source = nullptr;
    for (int q = 0; q < kEmsPhysicalPages; ++q)
      if (q != physical && g_driver.resident[q] == ref) {
        source = FramePage(q);
        // Giving up residency keeps a later flush of q from writing its stale bytes over the newer
        // ones. visible[q] is left alone.
        g_driver.resident[q] = PageRef{};
      }
    std::memcpy(FramePage(physical), source ? source : Storage(ref).data(), kEmsPageBytes);
    g_driver.bytes_copied += kEmsPageBytes;
    g_driver.resident[physical] = ref;
  }
  g_driver.visible[physical] = ref;
}

// Common entry: counts the call, answers for an absent driver and fires injected faults.
bool Enter(uint8_t function, uint8_t& status) {
  // Calls made while no driver is present are counted too.
  ++g_driver.calls;
  if (!g_driver.present) {
    status = ems_status::kUndefinedFunction;
    return false;
  }
  status = ems_status::kOk;
  // Both countdowns advance on the same call, and the function's own fault is looked at last, so
  // its status wins if both fire. With a countdown of 3, two calls pass and the third fails, even
  // if its arguments are bad.
  for (uint8_t key : {ems_function::kAny, function}) {
    Fault& f = g_driver.faults[key];
    if (f.countdown > 0 && --f.countdown == 0) status = f.status;
  }
  return status == ems_status::kOk;
}

}  // namespace

bool InstallEmsDriver(int unallocated_pages) {
  // Runs before the range check, so a rejected page count leaves no driver installed.
  RemoveEmsDriver();
  if (unallocated_pages < 0 || unallocated_pages > 32767) return false;
  g_driver.present = true;
  g_driver.total_pages = static_cast<uint16_t>(unallocated_pages);
  g_driver.unallocated = static_cast<uint16_t>(unallocated_pages);
  return true;
}

void RemoveEmsDriver() {
  g_driver.present = false;
  // Frees all page storage along with the handles; the mappings must be cleared as well, or a
  // later flush would index pages that are gone.
  for (Handle& h : g_driver.handles) h = Handle{};
  g_driver.visible = Mapping{};
  g_driver.resident = Mapping{};
  g_driver.faults = {};
  g_driver.calls = 0;
  g_driver.bytes_copied = 0;
  g_driver.version = 0x40;
  g_driver.total_pages = g_driver.unallocated = 0;
  std::memset(g_frame, 0, sizeof g_frame);
}

std::vector<uint8_t> EmsDeviceName() {
  if (!g_driver.present) return {};
  static const char kName[] = "EMMXXXX0";
  // Exactly the eight characters, without the terminating zero.
  return std::vector<uint8_t>(kName, kName + 8);
}

uint8_t* EmsFrame() { return g_frame; }

uint8_t EmsGetStatus() {
  uint8_t status;
  Enter(ems_function::kStatus, status);
  return status;
}

uint8_t EmsGetPageFrame(uint16_t& segment) {
  uint8_t status;
  // The output is written only on success; after an error the caller's variable keeps its old
  // value.
  if (Enter(ems_function::kPageFrame, status)) segment = kEmsFrameSegment;
  return status;
}

uint8_t EmsGetPageCounts(uint16_t& unallocated, uint16_t& total) {
  uint8_t status;
  if (Enter(ems_function::kPageCounts, status)) {
    unallocated = g_driver.unallocated;
    total = g_driver.total_pages;
  }
  return status;
}

uint8_t EmsAllocatePages(uint16_t pages, uint16_t& handle) {
  uint8_t status;
  if (!Enter(ems_function::kAllocate, status)) return status;
  if (pages == 0) return ems_status::kZeroPages;
  // Checked before the free count so the two errors stay distinct: with 64 pages in total and 10
  // free, asking for 70 gives this one and asking for 20 the next.
  if (pages > g_driver.total_pages) return ems_status::kMorePagesThanTotal;
  if (pages > g_driver.unallocated) return ems_status::kMorePagesThanFree;
  // Takes the lowest free number, so a released handle number is soon used again.
  for (uint16_t h = 1; h <= kEmsMaxHandles; ++h) {
    Handle& slot = g_driver.handles[h];
    if (slot.used) continue;
    slot.used = true;
    slot.pages.clear();
    // Creates null entries only; memory for a page is taken when Storage first touches it.
    slot.pages.resize(pages);
    slot.saved.reset();
    g_driver.unallocated = static_cast<uint16_t>(g_driver.unallocated - pages);
    handle = h;
    return ems_status::kOk;
  }
  return ems_status::kNoMoreHandles;
}

uint8_t EmsMapPage(uint8_t physical, uint16_t logical, uint16_t handle) {
  uint8_t status;
  if (!Enter(ems_function::kMap, status)) return status;
  if (!ValidHandle(handle)) return ems_status::kInvalidHandle;
  if (physical >= kEmsPhysicalPages) return ems_status::kPhysicalPageOutOfRange;
  // Tested before the range check so that the unmap value is not taken for a page number. Even an
  // unmap needs a valid handle.
  if (logical == kEmsUnmap) {
    MapInto(physical, PageRef{});
    return ems_status::kOk;
  }
  if (logical >= g_driver.handles[handle].pages.size()) return ems_status::kLogicalPageOutOfRange;
  MapInto(physical, PageRef{handle, logical});
  return ems_status::kOk;
}

uint8_t EmsDeallocatePages(uint16_t handle) {
  uint8_t status;
  if (!Enter(ems_function::kDeallocate, status)) return status;
  if (!ValidHandle(handle)) return ems_status::kInvalidHandle;
  Handle& h = g_driver.handles[handle];
  // The saved mapping has to be restored before the handle can be released.
  if (h.saved) return ems_status::kMappingContextError;
  for (int p = 0; p < kEmsPhysicalPages; ++p) {
    if (g_driver.visible[p].handle == handle) g_driver.visible[p] = PageRef{};
    // Dropped without a flush, since the storage is about to go. If the entry stayed, the next
    // mapping here would flush into a page list that no longer exists.
    if (g_driver.resident[p].handle == handle) g_driver.resident[p] = PageRef{};
  }
  // Must precede the reset below, which empties the page list.
  g_driver.unallocated = static_cast<uint16_t>(g_driver.unallocated + h.pages.size());
  h = Handle{};
  return ems_status::kOk;
}

uint8_t EmsGetVersion(uint8_t& bcd_version) {
  uint8_t status;
  if (Enter(ems_function::kVersion, status)) bcd_version = g_driver.version;
  return status;
}

uint8_t EmsSaveMapping(uint16_t handle) {
  uint8_t status;
  if (!Enter(ems_function::kSaveMapping, status)) return status;
  if (!ValidHandle(handle)) return ems_status::kInvalidHandle;
  Handle& h = g_driver.handles[handle];
  if (h.saved) return ems_status::kMappingAlreadySaved;
  // Records which pages are shown, not their contents, so writes made after the save are not
  // undone by a restore.
  h.saved = g_driver.visible;
  return ems_status::kOk;
}

uint8_t EmsRestoreMapping(uint16_t handle) {
  uint8_t status;
  if (!Enter(ems_function::kRestoreMapping, status)) return status;
  if (!ValidHandle(handle)) return ems_status::kInvalidHandle;
  Handle& h = g_driver.handles[handle];
  if (!h.saved) return ems_status::kNoSavedMapping;
  // Copied out first because the reset destroys the saved mapping; the handle can then save again
  // or be released.
  Mapping m = *h.saved;
  h.saved.reset();
  for (int p = 0; p < kEmsPhysicalPages; ++p) {
    // A saved page whose handle has gone since shows nothing.
    PageRef ref = m[p];
    if (!ref.none() &&
        (!ValidHandle(ref.handle) || ref.logical >= g_driver.handles[ref.handle].pages.size()))
      ref = PageRef{};
    MapInto(p, ref);
  }
  return ems_status::kOk;
}

void EmsInjectFault(uint8_t function, int nth, uint8_t status) {
  // Replaces any fault pending for this function. An nth of 1 hits the next call, while 0 or less
  // cancels.
  g_driver.faults[function] = Fault{std::max(nth, 0), status};
}

void EmsClearFaults() { g_driver.faults = {}; }

uint64_t EmsCallCount() { return g_driver.calls; }

void EmsSetVersionForTest(uint8_t bcd_version) { g_driver.version = bcd_version; }

// Looks in the frame first, because storage can be out of date while a page is resident. Does not
// pass through Enter, so it neither counts as a call nor uses up a fault; a bad handle or page
// gives an empty result.
std::vector<uint8_t> EmsReadLogicalPage(uint16_t handle, uint16_t logical) {
  if (!ValidHandle(handle) || logical >= g_driver.handles[handle].pages.size()) return {};
  PageRef ref{handle, logical};
  for (int p = 0; p < kEmsPhysicalPages; ++p)
    if (g_driver.resident[p] == ref)
      return std::vector<uint8_t>(FramePage(p), FramePage(p) + kEmsPageBytes);
  const Page& page = Storage(ref);
  return std::vector<uint8_t>(page.begin(), page.end());
}

int EmsOpenHandles() {
  int n = 0;
  for (uint16_t h = 1; h <= kEmsMaxHandles; ++h) n += g_driver.handles[h].used ? 1 : 0;
  return n;
}

// Each flush and each load adds one page: replacing a resident page by another costs two, and
// remapping one that is still resident costs nothing.
uint64_t EmsBytesCopied() { return g_driver.bytes_copied; }

}  // namespace pc
