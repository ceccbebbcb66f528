// The emulated expanded-memory driver: presence, page-frame contents that move with the
// mapping, saved mappings per handle, and the driver's error returns.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ems.h"

namespace {

namespace st = pc::ems_status;

// Gives each test a fresh driver with 16 pages. The driver is shared by the whole process, so
// TearDown removes it even when a test has failed.
class EmsDriver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pc::InstallEmsDriver(16)); }
  void TearDown() override { pc::RemoveEmsDriver(); }
  // Uses EXPECT because the ASSERT macros cannot stand in a function that returns a value.
  uint16_t Allocate(uint16_t pages) {
    uint16_t h = 0;
    EXPECT_EQ(pc::EmsAllocatePages(pages, h), st::kOk);
    return h;
  }
};

TEST(EmsDriverAbsent, NoDeviceAndEveryFunctionUndefined) {
  // Removed explicitly, so that the result does not depend on which test ran before.
  pc::RemoveEmsDriver();
  EXPECT_TRUE(pc::EmsDeviceName().empty());
  uint16_t a = 0, b = 0;
  uint8_t v = 0;
  EXPECT_EQ(pc::EmsGetStatus(), st::kUndefinedFunction);
  EXPECT_EQ(pc::EmsGetPageCounts(a, b), st::kUndefinedFunction);
  EXPECT_EQ(pc::EmsGetVersion(v), st::kUndefinedFunction);
  EXPECT_EQ(pc::EmsAllocatePages(1, a), st::kUndefinedFunction);
  EXPECT_FALSE(pc::InstallEmsDriver(-1));
  EXPECT_FALSE(pc::InstallEmsDriver(40000));
}

TEST_F(EmsDriver, InformationFunctions) {
  std::vector<uint8_t> name = pc::EmsDeviceName();
  // Fatal on a wrong size, since memcmp reads eight bytes.
  ASSERT_EQ(name.size(), 8u);
  EXPECT_EQ(std::memcmp(name.data(), "EMMXXXX0", 8), 0);
  uint16_t segment = 0, unallocated = 0, total = 0;
  uint8_t version = 0;
  EXPECT_EQ(pc::EmsGetStatus(), st::kOk);
  EXPECT_EQ(pc::EmsGetPageFrame(segment), st::kOk);
  EXPECT_EQ(segment, pc::kEmsFrameSegment);
  EXPECT_EQ(pc::EmsGetVersion(version), st::kOk);
  EXPECT_EQ(version, 0x40);
  uint16_t h = Allocate(5);
  EXPECT_EQ(pc::EmsGetPageCounts(unallocated, total), st::kOk);
  // 16 pages in all less the 5 just allocated.
  EXPECT_EQ(unallocated, 11);
  EXPECT_EQ(total, 16);
  EXPECT_EQ(pc::EmsDeallocatePages(h), st::kOk);
  EXPECT_EQ(pc::EmsGetPageCounts(unallocated, total), st::kOk);
  EXPECT_EQ(unallocated, 16);
}

TEST_F(EmsDriver, FrameContentsMoveWithTheMapping) {
  uint16_t h1 = Allocate(2), h2 = Allocate(1);
  // The pointer stays the same throughout; mapping changes which page's bytes are seen through it.
  // EmsMapPage takes the place in the frame, then the page within the handle, then the handle.
  uint8_t* frame = pc::EmsFrame();
  ASSERT_EQ(pc::EmsMapPage(0, 1, h1), st::kOk);
  std::memset(frame, 0xA1, pc::kEmsPageBytes);
  ASSERT_EQ(pc::EmsMapPage(0, 0, h2), st::kOk);  // another page in the same place
  // A newly allocated page reads as zeros, and the 0xA1 bytes have gone with the page of h1.
  EXPECT_EQ(frame[0], 0);
  frame[5] = 0xB2;
  ASSERT_EQ(pc::EmsMapPage(3, 1, h1), st::kOk);  // the first page shows up elsewhere
  EXPECT_EQ(frame[3 * pc::kEmsPageBytes + 100], 0xA1);
  ASSERT_EQ(pc::EmsMapPage(0, 0, h1), st::kOk);
  // Page 0 of h1 has not been written, so neither 0xA1 nor the 0xB2 of h2 may show here.
  EXPECT_EQ(frame[5], 0);
  // Reads a page by handle whether or not it is in the frame: this one was just mapped out, the
  // next is still at place 3.
  EXPECT_EQ(pc::EmsReadLogicalPage(h2, 0)[5], 0xB2);
  EXPECT_EQ(pc::EmsReadLogicalPage(h1, 1)[16383], 0xA1);
  // Unmapping and mapping the same page back keeps what was written and copies nothing.
  ASSERT_EQ(pc::EmsMapPage(3, pc::kEmsUnmap, h1), st::kOk);
  // Taken after the unmapping, so that only the mapping back is measured.
  uint64_t copied = pc::EmsBytesCopied();
  ASSERT_EQ(pc::EmsMapPage(3, 1, h1), st::kOk);
  EXPECT_EQ(pc::EmsBytesCopied(), copied);
  EXPECT_EQ(frame[3 * pc::kEmsPageBytes], 0xA1);
}

TEST_F(EmsDriver, SavedMappingPerHandle) {
  uint16_t h1 = Allocate(2), h2 = Allocate(2);
  uint8_t* frame = pc::EmsFrame();
  ASSERT_EQ(pc::EmsMapPage(0, 0, h1), st::kOk);
  frame[0] = 1;
  // The handle is just the key under which the mapping is kept: what is saved here is page 0 of h1
  // in place 0, although h2 names it. Each handle holds one saved mapping at a time.
  ASSERT_EQ(pc::EmsSaveMapping(h2), st::kOk);
  EXPECT_EQ(pc::EmsSaveMapping(h2), st::kMappingAlreadySaved);
  ASSERT_EQ(pc::EmsMapPage(0, 1, h2), st::kOk);
  frame[0] = 2;
  // A handle cannot be freed while it holds a saved mapping. The restore below uses the mapping
  // up, so a second restore fails and the freeing then succeeds.
  EXPECT_EQ(pc::EmsDeallocatePages(h2), st::kMappingContextError);
  ASSERT_EQ(pc::EmsRestoreMapping(h2), st::kOk);
  EXPECT_EQ(frame[0], 1);
  EXPECT_EQ(pc::EmsReadLogicalPage(h2, 1)[0], 2);
  EXPECT_EQ(pc::EmsRestoreMapping(h2), st::kNoSavedMapping);
  EXPECT_EQ(pc::EmsDeallocatePages(h2), st::kOk);
}

TEST_F(EmsDriver, ErrorReturns) {
  uint16_t h = Allocate(2);
  uint16_t other = 0;
  struct Case {
    const char* name;
    uint8_t got, want;
  };
  // The calls run in order while the table is built. With 2 of 16 pages taken, 17 exceeds the
  // total and 15 only the 14 that are free. The frame has places 0 to 3, and h has pages 0 and 1.
  const Case cases[] = {
      {"zero pages", pc::EmsAllocatePages(0, other), st::kZeroPages},
      {"more than total", pc::EmsAllocatePages(17, other), st::kMorePagesThanTotal},
      {"more than free", pc::EmsAllocatePages(15, other), st::kMorePagesThanFree},
      {"map bad handle", pc::EmsMapPage(0, 0, 200), st::kInvalidHandle},
      {"map bad physical", pc::EmsMapPage(4, 0, h), st::kPhysicalPageOutOfRange},
      {"map bad logical", pc::EmsMapPage(0, 2, h), st::kLogicalPageOutOfRange},
      {"save bad handle", pc::EmsSaveMapping(0), st::kInvalidHandle},
      {"restore bad handle", pc::EmsRestoreMapping(77), st::kInvalidHandle},
      {"free bad handle", pc::EmsDeallocatePages(99), st::kInvalidHandle},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST_F(EmsDriver, InjectedFaults) {
  uint16_t h = 0;
  // The number counts calls from now on: the first allocation succeeds, the second fails, and the
  // third succeeds again because a fault strikes once.
  pc::EmsInjectFault(pc::ems_function::kAllocate, 2, st::kHardwareMalfunction);
  EXPECT_EQ(pc::EmsAllocatePages(1, h), st::kOk);
  EXPECT_EQ(pc::EmsAllocatePages(1, h), st::kHardwareMalfunction);
  EXPECT_EQ(pc::EmsAllocatePages(1, h), st::kOk);
  EXPECT_EQ(pc::EmsOpenHandles(), 2);  // the failed call allocated nothing
  // With kAny the next call fails whichever function it is.
  pc::EmsInjectFault(pc::ems_function::kAny, 1, st::kInternalError);
  EXPECT_EQ(pc::EmsGetStatus(), st::kInternalError);
  EXPECT_EQ(pc::EmsGetStatus(), st::kOk);
}

}  // namespace
