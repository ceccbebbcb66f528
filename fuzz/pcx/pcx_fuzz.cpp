// libFuzzer target for the picture reader: the input is a PCX file (header and encoded image) as
// the store would hold it. It is cut into chunk records and drawn onto the emulated VGA through
// the display's own reader; the first input byte also chooses a chunk to leave out, so missing
// chunks are covered. The header's manufacturer and encoding bytes are forced valid (a bad one
// ends the program by design); everything else is as given. Also drives our PCX check and
// decoder used by the tools.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "display/display_state.h"
#include "display/picture_reader.h"
#include "display/picture_records.h"
#include "platform/vga.h"
#include "tools/pictures/pcx_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + kPcxHeaderBytes) return 0;
  static const bool graphics = [] {
    pc::BiosSetVideoMode(pc::VideoMode::Graphics640x480x16);
    return true;
  }();
  (void)graphics;

  std::vector<uint8_t> file(data + 1, data + size);
  (void)pcx::DecodePcx16(file.data(), file.size());

  file[pcx::kManufacturerOffset] = pcx::kManufacturer;
  file[pcx::kEncodingOffset] = pcx::kEncodingRle;
  const std::vector<PictureRecord> chunks = CutIntoChunks("F", file);
  const size_t skip = data[0] % (chunks.size() + 1);  // chunks.size(): none left out
  MemoryPictureSource source;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i != skip || i == 0) source.AddRecord(ChunkKey("F", int32_t(i)), chunks[i]);
  }
  auto state = std::make_unique<DisplayState>();
  state->Source = &source;
  state->PictureName = "F";
  LoadPictureHeader(*state);
  state->LastLine = 479;
  if (PcxVersion(*state) == 5) SetPictureColours(*state);
  DrawPicture(*state);
  return 0;
}
