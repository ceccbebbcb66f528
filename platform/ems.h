#pragma once
// An expanded-memory (LIM EMS) driver: the interrupt 67h functions a DOS program uses to keep
// data in expanded memory and see it through the 64 KB page frame.
//
// Expanded memory is a pool of 16 KB logical pages, allocated to handles. The page frame is a
// fixed 64 KB window at `kEmsFrameSegment`:0 made of four physical pages; mapping a logical page
// into a physical page makes the page's contents appear at that place in the frame, and what
// the program writes there lands in the logical page. Far addresses into the frame
// (`EmsFrame()` + offset) stay the same while their contents change with the mapping.
//
// The driver is absent until `InstallEmsDriver` is called (the front end does this when
// ZIM_EMS_PAGES=N is set), exactly as on a PC without one: the device-name check fails and every
// function answers "undefined function".
//
// Every function returns the driver's status (AH): 0 on success, else one of `ems_status`.
// Results come back through out-parameters as they would in registers.
//
// Frame model: a physical page keeps the contents of the logical page last mapped into it until
// another page is mapped there; the contents are copied back to the logical page only then. A
// mapping that is undone and redone (the usual save / map / restore cycle of a program that
// brackets its work) therefore costs no copying. Writes through a physical page that maps
// nothing are undefined, as on the hardware. One logical page mapped into two physical pages at
// once is not shared between the two views.
#include <cstdint>
#include <vector>

namespace pc {

constexpr uint32_t kEmsPageBytes = 16384;
constexpr int kEmsPhysicalPages = 4;
constexpr uint32_t kEmsFrameBytes = kEmsPageBytes * kEmsPhysicalPages;
constexpr uint16_t kEmsFrameSegment = 0xE000;
// LIM 3.2 and 4.0 drivers give out handles 1..254 to programs.
constexpr int kEmsMaxHandles = 254;
// Logical page number that unmaps a physical page (function 44h, LIM 4.0).
constexpr uint16_t kEmsUnmap = 0xFFFF;

namespace ems_status {
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kInternalError = 0x80;
constexpr uint8_t kHardwareMalfunction = 0x81;
constexpr uint8_t kInvalidHandle = 0x83;
constexpr uint8_t kUndefinedFunction = 0x84;
constexpr uint8_t kNoMoreHandles = 0x85;
constexpr uint8_t kMappingContextError = 0x86;  // deallocating a handle with a saved mapping
constexpr uint8_t kMorePagesThanTotal = 0x87;
constexpr uint8_t kMorePagesThanFree = 0x88;
constexpr uint8_t kZeroPages = 0x89;
constexpr uint8_t kLogicalPageOutOfRange = 0x8A;
constexpr uint8_t kPhysicalPageOutOfRange = 0x8B;
constexpr uint8_t kMappingAlreadySaved = 0x8D;
constexpr uint8_t kNoSavedMapping = 0x8E;
}  // namespace ems_status

// Function numbers (AH on entry), also the keys of fault injection.
namespace ems_function {
constexpr uint8_t kAny = 0x00;
constexpr uint8_t kStatus = 0x40;
constexpr uint8_t kPageFrame = 0x41;
constexpr uint8_t kPageCounts = 0x42;
constexpr uint8_t kAllocate = 0x43;
constexpr uint8_t kMap = 0x44;
constexpr uint8_t kDeallocate = 0x45;
constexpr uint8_t kVersion = 0x46;
constexpr uint8_t kSaveMapping = 0x47;
constexpr uint8_t kRestoreMapping = 0x48;
}  // namespace ems_function

// Makes the driver present with `unallocated_pages` free 16 KB pages (0..32767), reporting LIM
// version 4.0. False (and no driver) for a count out of range. Installing again starts afresh.
bool InstallEmsDriver(int unallocated_pages);
// Removes the driver and everything allocated in it.
void RemoveEmsDriver();

// The eight bytes of the device name at offset 10 of interrupt 67h's segment, as a program
// checks for a driver: "EMMXXXX0" when present. Empty when the vector is null (no driver).
std::vector<uint8_t> EmsDeviceName();

// The page frame: 64 KB, always at the same host address.
uint8_t* EmsFrame();

uint8_t EmsGetStatus();                                                   // 40h
uint8_t EmsGetPageFrame(uint16_t& segment);                               // 41h
uint8_t EmsGetPageCounts(uint16_t& unallocated, uint16_t& total);         // 42h
uint8_t EmsAllocatePages(uint16_t pages, uint16_t& handle);               // 43h
uint8_t EmsMapPage(uint8_t physical, uint16_t logical, uint16_t handle);  // 44h
uint8_t EmsDeallocatePages(uint16_t handle);                              // 45h
uint8_t EmsGetVersion(uint8_t& bcd_version);                              // 46h, e.g. 0x40
uint8_t EmsSaveMapping(uint16_t handle);                                  // 47h
uint8_t EmsRestoreMapping(uint16_t handle);                               // 48h

// --- test support -----------------------------------------------------------------------------
// Makes the `nth` call (1 = the next one) of `function` (or of any function, `ems_function::kAny`)
// from now on fail with `status`, doing nothing else. One pending fault per function.
void EmsInjectFault(uint8_t function, int nth, uint8_t status);
void EmsClearFaults();
// Number of driver calls since installation.
uint64_t EmsCallCount();
// The version the driver reports (BCD).
void EmsSetVersionForTest(uint8_t bcd_version);
// The current contents of a logical page, wherever they are held.
std::vector<uint8_t> EmsReadLogicalPage(uint16_t handle, uint16_t logical);
// Number of handles allocated.
int EmsOpenHandles();
// Bytes copied between the frame and logical pages so far (mapping cost).
uint64_t EmsBytesCopied();

}  // namespace pc
