// Writes the demo picture store "ZIM20107" (ZIM20107.DAT and .DIX) into the current directory:
// the pictures of demo_pictures.h, encoded by our PCX writer and stored through the writer's
// journal. Run by the build; any old store there is replaced.
#include <cstdio>
#include <string>
#include <vector>

#include "display/picture_records.h"
#include "platform/heap.h"
#include "store/store.h"
#include "tools/demo/demo_pictures.h"
#include "tools/pictures/pcx_codec.h"
#include "tools/pictures/stored_pictures.h"

int main() {
  store::StoreStartup(false, pc::kProgramHeapReserve, 0);
  if (!store::StoreOk) {
    std::fprintf(stderr, "make_demo_store: the store engine cannot start (%d)\n",
                 int(store::StoreError));
    return 1;
  }
  if (const pc::Status created = CreatePictureStoreNamed(kPictureStoreName); !created.ok()) {
    std::fprintf(stderr, "make_demo_store: %s\n", created.message().c_str());
    return 1;
  }
  struct Item {
    const char* name;
    pcx::Picture16 (*make)();
  };
  const Item items[] = {
      {"UHR", demo::ClockPicture},
      {"DEMO", demo::DemoPicture},
      {"DEMO-UMR", demo::DemoOutlinePicture},
  };
  for (const Item& item : items) {
    const pc::Result<std::vector<uint8_t>> file = pcx::EncodePcx16(item.make());
    const pc::Status stored =
        file.ok() ? ReplacePicture(kPictureStoreName, item.name, *file, nullptr) : file.status();
    if (!stored.ok()) {
      std::fprintf(stderr, "make_demo_store: %s: %s\n", item.name, stored.message().c_str());
      return 1;
    }
  }
  store::StoreShutdown();
  return 0;
}
