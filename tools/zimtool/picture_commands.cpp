// zimtool picture: the picture store "ZIM20107" (or the one named by --store) in the current
// directory.
//
//   picture import NAME FILE     a 16-colour PCX as it is, or a PNG of at most 16 colours
//   picture export NAME FILE.pcx the stored PCX file, byte for byte
//   picture list                 name, size, width x height, planes, chunks
//   picture delete NAME
//   picture render NAME FILE.png decoded by the display's own reader, through its palette
//   picture make-clock ...       a clock picture with the operator's texts (make_clock.cpp)
//
// Import and delete change the store through the writer's journal, one transaction per
// command: a picture of the same name is replaced whole or not at all.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "display/display_state.h"
#include "display/pcx.h"
#include "display/picture_reader.h"
#include "display/picture_records.h"
#include "display/picture_store.h"
#include "display/stored_pictures.h"
#include "platform/frontend/png_io.h"
#include "platform/frontend/screen_image.h"
#include "platform/vga.h"
#include "store/status.h"
#include "store/store.h"
#include "tools/zimtool/command.h"
#include "tools/zimtool/input_file.h"
#include "tools/zimtool/make_clock.h"

namespace zimtool {
namespace {

struct Options {
  std::string store = kPictureStoreName;
  Args rest;
};

// Takes "--store NAME" out of the arguments, wherever it stands.
bool ParseOptions(const Args& args, Options& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--store") {
      if (i + 1 >= args.size()) {
        error = "--store needs a keyed-file name";
        return false;
      }
      o.store = args[++i];
    } else if (args[i].rfind("--store=", 0) == 0) {
      o.store = args[i].substr(8);
    } else {
      o.rest.push_back(args[i]);
    }
  }
  if (o.store.empty()) {
    error = "--store needs a keyed-file name";
    return false;
  }
  return true;
}

std::string Folder() {
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  return ec ? std::string(".") : here.string();
}

// The store engine and the picture store for one command.
class Session {
 public:
  ~Session() {
    if (PictureStoreIsOpen()) ClosePictureStore();
    if (started_) store::StoreShutdown();
  }
  bool Start() {
    store::StoreStartup(false, 70000, 0);
    started_ = store::StoreOk;
    if (!started_) {
      std::cerr << "zimtool: the store engine cannot start: "
                << store::StatusText(store::StoreError) << "\n";
    }
    return started_;
  }
  bool Open(const std::string& name, bool read_only) {
    if (!Start()) return false;
    if (!OpenPictureStoreNamed(name, read_only)) {
      std::cerr << "zimtool: cannot open the picture store " << name << " (.DAT/.DIX) in "
                << Folder() << ": " << store::StatusText(store::StoreError) << " ("
                << store::StoreError << ")\n";
      return false;
    }
    return true;
  }

 private:
  bool started_ = false;
};

// Picture names are what the display looks up; longer names would lose digits of their chunk
// keys, a "/" would be taken for the key's separator.
bool CheckName(const std::string& name, std::string& error) {
  if (name.empty()) {
    error = "a picture name must not be empty";
    return false;
  }
  if (name.size() > kPictureNameKeyMax) {
    error = "picture name \"" + name + "\" has " + std::to_string(name.size()) +
            " characters; at most 13 are allowed (longer names lose digits of their chunk keys)";
    return false;
  }
  for (unsigned char c : name) {
    if (c == '/' || c < 32 || c == 127) {
      error = "picture name \"" + name + "\" holds a \"/\" or a control character";
      return false;
    }
  }
  return true;
}

// --- list ------------------------------------------------------------------------------------

int List(const Options& o) {
  if (!o.rest.empty()) return UsageError("picture list takes no arguments");
  Session session;
  if (!session.Open(o.store, true)) return 1;
  std::vector<std::string> names;
  std::string error;
  if (!ListPictureNames(names, &error)) {
    std::cerr << "zimtool: " << o.store << ": " << error << "\n";
    return 1;
  }
  std::cout << std::left << std::setw(15) << "NAME" << std::right << std::setw(9) << "BYTES"
            << "  " << std::left << std::setw(11) << "SIZE" << std::right << std::setw(6)
            << "PLANES" << std::setw(8) << "CHUNKS" << "\n";
  for (const std::string& name : names) {
    StoredPicture info;
    std::cout << std::left << std::setw(15) << name << std::right;
    if (ReadStoredHeader(name, info, &error)) {
      std::ostringstream size;
      size << info.header.Width() << " x " << info.header.Height();
      std::cout << std::setw(9) << info.file.size() << "  " << std::left << std::setw(11)
                << size.str() << std::right << std::setw(6) << int(info.header.planes)
                << std::setw(8) << info.chunks << "\n";
    } else {
      std::cout << "  (" << error << ")\n";
    }
  }
  const size_t pictures = names.size();
  std::cout << pictures << (pictures == 1 ? " picture\n" : " pictures\n");
  return 0;
}

// --- export ----------------------------------------------------------------------------------

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()),
                           std::streamsize(bytes.size()))) {
      error = "cannot write \"" + temp + "\"";
      std::remove(temp.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    error = "cannot rename \"" + temp + "\" to \"" + path + "\": " + ec.message();
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

int Export(const Options& o) {
  if (o.rest.size() != 2) return UsageError("usage: picture export NAME FILE.pcx");
  Session session;
  if (!session.Open(o.store, true)) return 1;
  StoredPicture info;
  std::string error;
  if (!ReadStoredPicture(o.rest[0], info, &error)) {
    std::cerr << "zimtool: " << error << "\n";
    return 1;
  }
  if (!WriteFileAtomically(o.rest[1], info.file, error)) {
    std::cerr << "zimtool: " << error << "\n";
    return 1;
  }
  std::cout << "exported \"" << o.rest[0] << "\": " << info.file.size() << " bytes to "
            << o.rest[1] << "\n";
  return 0;
}

// --- render ----------------------------------------------------------------------------------

int Render(const Options& o) {
  if (o.rest.size() != 2) return UsageError("usage: picture render NAME FILE.png");
  Session session;
  if (!session.Open(o.store, true)) return 1;
  const std::string& name = o.rest[0];
  // Check the header here: the display itself would end the program on a bad one.
  StoredPicture info;
  std::string error;
  if (!ReadStoredHeader(name, info, &error)) {
    std::cerr << "zimtool: " << error << "\n";
    return 1;
  }
  pc::BiosSetVideoMode(pc::VideoMode::Graphics640x480x16);
  auto state = std::make_unique<DisplayState>();
  AssignCut(state->PictureName, name, kPictureNameMax);
  LoadPictureHeader(*state);
  state->LastLine = 479;
  if (PcxVersion(*state) == 5) SetPictureColours(*state);
  DrawPicture(*state);
  auto screen = std::make_unique<pc::ScreenState>();
  pc::CopyScreen(*screen);
  if (!pc::WritePngRgb(o.rest[1], pc::RenderScreen(*screen), &error)) {
    std::cerr << "zimtool: " << error << "\n";
    return 1;
  }
  std::cout << "rendered \"" << name << "\" to " << o.rest[1] << "\n";
  return 0;
}

// --- import / delete -------------------------------------------------------------------------

// Larger files are no picture for a 640 x 480 screen.
constexpr uint64_t kMaxInputBytes = 32 * 1024 * 1024;

// A 16-colour PCX is taken as it is; a PNG of at most 16 colours is encoded by our PCX writer.
// `note` tells the user when a conversion happened.
bool LoadPictureFile(const std::string& path, std::vector<uint8_t>& pcx_file, std::string& note,
                     std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadInputFile(path, kMaxInputBytes, "any picture for this screen (at most 32 MB)", bytes,
                     error)) {
    return false;
  }
  static const uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngMagic, 8) == 0) {
    pc::PngImage png;
    if (!pc::DecodePng(bytes.data(), bytes.size(), path, png, &error)) return false;
    pcx::Picture16 picture;
    std::string why;
    const bool ok = png.indexed
                        ? pcx::PictureFromIndexed(png.width, png.height, png.pixels, png.palette,
                                                  picture, &why)
                        : pcx::PictureFromRgba(png.width, png.height, png.pixels, picture, &why);
    if (!ok) {
      error = "\"" + path + "\" is a PNG image that cannot be stored: " + why;
      return false;
    }
    if (!pcx::EncodePcx16(picture, pcx_file, &why)) {
      error = "\"" + path + "\": " + why;
      return false;
    }
    note = std::string("converted the ") + (png.indexed ? "palette" : "RGB") +
           " PNG to a 16-colour PCX" +
           (png.indexed ? "" : " (colours numbered in order of first use; use a palette PNG to "
                               "choose the numbers)");
    return true;
  }
  if (!pcx::CheckPcx16(bytes.data(), bytes.size(), &error)) {
    error = "\"" + path + "\": " + error;
    return false;
  }
  // A file cut short is still stored as it is (the display shows the missing rows in colour 0),
  // but the user hears of it.
  pcx::Picture16 decoded;
  int rows = 0;
  if (pcx::DecodePcx16(bytes.data(), bytes.size(), decoded, nullptr, &rows) &&
      rows < decoded.height) {
    note = "note: the image data ends after row " + std::to_string(rows) + " of " +
           std::to_string(decoded.height) + "; the rows below show colour 0";
  }
  pcx_file = std::move(bytes);
  return true;
}

int Import(const Options& o) {
  if (o.rest.size() != 2) return UsageError("usage: picture import NAME FILE");
  const std::string& name = o.rest[0];
  std::string error;
  if (!CheckName(name, error)) return UsageError(error);
  std::vector<uint8_t> pcx_file;
  std::string converted;
  if (!LoadPictureFile(o.rest[1], pcx_file, converted, error)) {
    std::cerr << "zimtool: " << error << "\n";
    return 1;
  }
  if (!converted.empty()) std::cout << converted << "\n";
  Session session;
  if (!session.Start()) return 1;
  bool created = false;
  if (!ReplacePicture(o.store, name, pcx_file, &created, &error)) {
    std::cerr << "zimtool: " << error << "\n";
    return 1;
  }
  if (created) std::cout << "created the empty picture store " << o.store << " in " << Folder() << "\n";
  const pcx::HeaderInfo h = pcx::ParseHeader(pcx_file.data());
  std::cout << "imported \"" << name << "\": " << h.Width() << " x " << h.Height() << ", "
            << pcx_file.size() << " bytes in " << CutIntoChunks(name, pcx_file).size()
            << " chunks\n";
  if (h.Width() > 640 || h.Height() > 480) {
    std::cout << "note: the screen shows only the top-left 640 x 480 pixels\n";
  }
  return 0;
}

int Delete(const Options& o) {
  if (o.rest.size() != 1) return UsageError("usage: picture delete NAME");
  std::string error;
  bool found = false;
  Session session;
  if (!session.Start()) return 1;
  if (!DeletePicture(o.store, o.rest[0], &found, &error)) {
    std::cerr << "zimtool: " << error << "\n";
    return 1;
  }
  if (!found) {
    std::cerr << "zimtool: picture \"" << o.rest[0] << "\" is not in " << o.store << "\n";
    return 1;
  }
  std::cout << "deleted \"" << o.rest[0] << "\"\n";
  return 0;
}

int Run(const Args& args) {
  if (args.empty()) {
    return UsageError("picture needs a subcommand: import, export, list, delete, render, make-clock");
  }
  Options o;
  std::string error;
  const std::string sub = args[0];
  if (!ParseOptions(Args(args.begin() + 1, args.end()), o, error)) return UsageError(error);
  if (sub == "import") return Import(o);
  if (sub == "export") return Export(o);
  if (sub == "list") return List(o);
  if (sub == "delete") return Delete(o);
  if (sub == "render") return Render(o);
  if (sub == "make-clock") return MakeClock(o.rest, o.store);
  return UsageError("unknown picture subcommand \"" + sub + "\"");
}

const CommandRegistration registration({
    "picture",
    "picture import NAME FILE [--store NAME]   (a 16-colour PCX, or a PNG of at most 16 colours)\n"
    "picture export NAME FILE.pcx [--store NAME]\n"
    "picture list [--store NAME]\n"
    "picture delete NAME [--store NAME]\n"
    "picture render NAME FILE.png [--store NAME]\n"
    "picture make-clock [--title TEXT] [--left TEXT] [--right TEXT] [--scheme NAME|list] "
    "[--name NAME] [--replace]",
    Run,
});

}  // namespace
}  // namespace zimtool
