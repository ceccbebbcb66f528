// How long a 640 x 480 picture takes from the picture store onto the emulated screen: the chunk
// lookups and record reads, the run-length decoding and the plane writes through the map mask,
// as ShowPicture does them. Beside it: the host's memcpy of the 153 600 bytes of the four planes,
// the floor any way of filling the screen is measured against.
//
//   bench_picture_load [ROUNDS]
//
// Two pictures: the demo clock face (large flat areas, long runs) and a noisy one (short runs,
// about 170 KB of PCX data), so the cost per stored byte shows too.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "display/display_state.h"
#include "display/picture_reader.h"
#include "display/picture_records.h"
#include "display/picture_store.h"
#include "platform/heap.h"
#include "platform/vga.h"
#include "store/store.h"
#include "tools/pictures/pcx_codec.h"
#include "tools/pictures/stored_pictures.h"

namespace {

size_t items_uhr_bytes = 0;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

pcx::Picture16 NoisyPicture() {
  pcx::Picture16 p(640, 480);
  std::mt19937 rng(42);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) p.Set(x, y, uint8_t((x / 3 + y / 5 + (rng() & 3)) & 15));
  }
  return p;
}

pcx::Picture16 FlatPicture() {
  pcx::Picture16 p(640, 480, 1);
  for (int y = 100; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int dx = x < 313 ? x - 190 : x - 436, dy = y - 252;
      if (dx * dx + dy * dy < 107 * 107) p.Set(x, y, 5);
    }
  }
  return p;
}

double MemcpyNs(size_t bytes, int rounds) {
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  volatile uint8_t sink = 0;
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    from[size_t(r) % bytes] = uint8_t(r);
    std::memcpy(to.data(), from.data(), bytes);
    sink = sink + to[size_t(r) % bytes];
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
}

double LoadNs(const char* name, int rounds) {
  auto state = std::make_unique<DisplayState>();
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    state->PictureName = name;
    LoadPictureHeader(*state);
    state->LastLine = 479;
    SetPictureColours(*state);
    DrawPicture(*state);
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const fs::path old_dir = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / "zim_picture_load_bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);

  store::StoreStartup(false, pc::kProgramHeapReserve, 0);
  struct Item {
    const char* name;
    pcx::Picture16 picture;
    size_t pcx_bytes = 0;
  } items[] = {{"FLAT", FlatPicture()}, {"NOISY", NoisyPicture()}};
  for (Item& item : items) {
    const pc::Result<std::vector<uint8_t>> file = pcx::EncodePcx16(item.picture);
    const pc::Status stored =
        file.ok() ? ReplacePicture(kPictureStoreName, item.name, *file, nullptr) : file.status();
    if (!stored.ok()) {
      std::fprintf(stderr, "bench_picture_load: %s\n", stored.message().c_str());
      return 1;
    }
    item.pcx_bytes = file->size();
  }
  // The demo clock face as the build drew it, when it is there.
  bool have_demo = false;
  {
    std::error_code ec;
    fs::copy_file(ZIM_DEMO_STORE ".DAT", "DEMO.DAT", ec);
    if (!ec) fs::copy_file(ZIM_DEMO_STORE ".DIX", "DEMO.DIX", ec);
    if (!ec && OpenPictureStoreNamed("DEMO", true)) {
      if (const pc::Result<StoredPicture> uhr = ReadStoredPicture("UHR"); uhr.ok()) {
        ClosePictureStore();
        have_demo = ReplacePicture(kPictureStoreName, "UHR", uhr->file, nullptr).ok();
        if (have_demo) items_uhr_bytes = uhr->file.size();
      } else {
        ClosePictureStore();
      }
    }
  }
  OpenPictureStore();
  pc::BiosSetVideoMode(pc::VideoMode::Graphics640x480x16);

  const size_t plane_bytes = 4 * size_t(pc::kPlaneBytes);
  const double copy_ns = MemcpyNs(plane_bytes, rounds * 10);
  std::printf("rounds %d\n", rounds);
  std::printf("memcpy of %zu bytes (4 planes)         %9.1f us   (%.1f GB/s)\n", plane_bytes,
              copy_ns / 1000, plane_bytes / copy_ns);
  for (const Item& item : items) {
    LoadNs(item.name, 3);  // warm the page buffers and caches
    const double ns = LoadNs(item.name, rounds);
    const size_t chunks = (item.pcx_bytes - 128 + 1023) / 1024;
    std::printf(
        "load %-5s (%6zu bytes PCX, %3zu chunks) %9.1f us   (%.1f x memcpy, %.0f ns per "
        "chunk byte)\n",
        item.name, item.pcx_bytes, chunks, ns / 1000, ns / copy_ns, ns / double(item.pcx_bytes));
  }

  if (have_demo) {
    LoadNs("UHR", 3);
    const double ns = LoadNs("UHR", rounds);
    std::printf("load UHR   (%6zu bytes PCX, the demo clock face) %9.1f us   (%.1f x memcpy)\n",
                items_uhr_bytes, ns / 1000, ns / copy_ns);
  }

  ClosePictureStore();
  store::StoreShutdown();
  fs::current_path(old_dir);
  fs::remove_all(dir);
  return 0;
}
