// zimtool picture: the picture store "ZIM20107" (or the one named by --store) in the current
// directory.
//
//   picture import NAME FILE     a 16-colour PCX as it is; any other PCX, a PNG or a netpbm
//                                image (PBM, PGM, PPM) of at most 16 colours converted
//   picture export NAME FILE.pcx the stored PCX file, byte for byte
//   picture list                 name, size, width x height, planes, chunks (chunk 0 counted,
//                                as import counts them)
//   picture delete NAME
//   picture render NAME FILE.png decoded by the display's own reader, through its palette
//
// Import and delete change the store through the writer's journal, one transaction per
// command: a picture of the same name is replaced whole or not at all.
#include <algorithm>
#include <cctype>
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
#include "display/nearest_names.h"
#include "display/picture_reader.h"
#include "display/picture_records.h"
#include "display/picture_store.h"
#include "platform/render/png_io.h"
#include "platform/render/screen_image.h"
#include "platform/replace_file.h"
#include "platform/vga.h"
#include "store/names.h"
#include "store/status.h"
#include "store/store.h"
#include "tools/pictures/netpbm.h"
#include "tools/pictures/pcx_codec.h"
#include "tools/pictures/stored_pictures.h"
#include "tools/zimtool/command.h"
#include "tools/zimtool/engine_scope.h"
#include "tools/zimtool/input_file.h"
#include "tools/zimtool/make_clock_command.h"
#include "tools/zimtool/store_files.h"

namespace zimtool {
namespace {

struct Options {
  std::string store = kPictureStoreName;
  Args rest;
};

// Takes "--store NAME" out of the arguments, wherever it stands.
pc::Status ParseOptions(const Args& args, Options& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--store") {
      if (i + 1 >= args.size()) return pc::Failure("--store needs a keyed-file name");
      o.store = args[++i];
    } else if (args[i].rfind("--store=", 0) == 0) {
      o.store = args[i].substr(8);
    } else {
      o.rest.push_back(args[i]);
    }
  }
  if (o.store.empty()) return pc::Failure("--store needs a keyed-file name");
  if (const std::string problem = store::NameArgumentProblem(o.store); !problem.empty()) {
    return pc::Failure("--store " + o.store + ": " + problem);
  }
  return pc::Status();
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
  }
  // False when the engine did not start (said on standard error).
  bool Started() const { return engine_.ok(); }
  bool Open(const std::string& name, bool read_only) {
    if (!engine_.ok()) return false;
    if (!OpenPictureStoreNamed(name, read_only)) {
      code_ = store::StoreError;
      std::cerr << "zimtool: cannot open the picture store " << name << " (.DAT/.DIX) in "
                << Folder() << ": " << store::StatusText(store::StoreError) << " ("
                << store::StoreError << ")";
      if (store::IsInUse(code_)) std::cerr << "; try again when it has finished";
      std::cerr << StoreFileOddities(name) << "\n";
      return false;
    }
    return true;
  }
  // The exit code of a failed Open: 3 when another program has the store.
  int OpenFailure() const { return store::IsInUse(code_) ? 3 : 1; }

 private:
  EngineScope engine_;
  int16_t code_ = 0;
};

// Exit code for a failed command: 3 when another program had the store.
int FailureCode(int code) { return store::IsInUse(code) ? 3 : 1; }

// Picture names are what the display looks up; longer names would lose digits of their chunk
// keys, a "/" would be taken for the key's separator.
pc::Status CheckName(const std::string& name) {
  if (name.empty()) return pc::Failure("a picture name must not be empty");
  if (name.size() > kPictureNameKeyMax) {
    return pc::Failure("picture name \"" + name + "\" has " + std::to_string(name.size()) +
                       " characters; at most 13 are allowed (longer names lose digits of their "
                       "chunk keys)");
  }
  for (unsigned char c : name) {
    if (c == '/' || c < 32 || c == 127) {
      return pc::Failure("picture name \"" + name + "\" holds a \"/\" or a control character");
    }
  }
  return pc::Status();
}

// --- list ------------------------------------------------------------------------------------

int List(const Options& o) {
  if (!o.rest.empty()) return UsageError("picture list takes no arguments");
  Session session;
  if (!session.Open(o.store, true)) return session.OpenFailure();
  const pc::Result<std::vector<std::string>> listing = ListPictureNames();
  if (!listing.ok()) {
    std::cerr << "zimtool: " << o.store << ": " << listing.status().message() << "\n";
    return 1;
  }
  const std::vector<std::string>& names = *listing;
  std::cout << std::left << std::setw(15) << "NAME" << std::right << std::setw(9) << "BYTES"
            << "  " << std::left << std::setw(11) << "SIZE" << std::right << std::setw(6)
            << "PLANES" << std::setw(8) << "CHUNKS"
            << "\n";
  for (const std::string& name : names) {
    std::cout << std::left << std::setw(15) << name << std::right;
    if (const pc::Result<StoredPicture> info = ReadStoredHeader(name); info.ok()) {
      std::ostringstream size;
      size << info->header.Width() << " x " << info->header.Height();
      std::cout << std::setw(9) << info->size << "  " << std::left << std::setw(11) << size.str()
                << std::right << std::setw(6) << int(info->header.planes) << std::setw(8)
                << (info->chunks + 1) << "\n";  // chunk 0, the header, too
    } else {
      std::cout << "  (" << info.status().message() << ")\n";
    }
  }
  const size_t pictures = names.size();
  std::cout << pictures << (pictures == 1 ? " picture\n" : " pictures\n");
  return 0;
}

// For a picture the open store lacks: the pictures it holds, the nearest names first.
std::string HeldInstead(const std::string& wanted) {
  const pc::Result<std::vector<std::string>> names = ListPictureNames();
  if (!names.ok()) return "";
  if (names->empty()) return " (the store holds no pictures)";
  std::string list;
  for (const std::string& n : NearestFirst(wanted, *names)) list += " " + n;
  return " (it holds" + list + ")";
}

// --- export ----------------------------------------------------------------------------------

int Export(const Options& o) {
  if (o.rest.size() != 2) return UsageError("usage: picture export NAME FILE.pcx");
  Session session;
  if (!session.Open(o.store, true)) return session.OpenFailure();
  const pc::Result<StoredPicture> picture = ReadStoredPicture(o.rest[0]);
  if (!picture.ok()) {
    std::cerr << "zimtool: " << picture.status().message() << HeldInstead(o.rest[0]) << "\n";
    return 1;
  }
  const StoredPicture& info = *picture;
  // A reader of the target sees the old file or the new one; nothing planted beside it is
  // followed.
  if (const pc::Status written = pc::ReplaceFile(o.rest[1], info.file); !written.ok()) {
    std::cerr << "zimtool: " << written.message() << "\n";
    return 1;
  }
  std::cout << "exported \"" << o.rest[0] << "\": " << info.file.size() << " bytes to " << o.rest[1]
            << "\n";
  return 0;
}

// --- render ----------------------------------------------------------------------------------

int Render(const Options& o) {
  if (o.rest.size() != 2) return UsageError("usage: picture render NAME FILE.png");
  Session session;
  if (!session.Open(o.store, true)) return session.OpenFailure();
  const std::string& name = o.rest[0];
  // Check the header here: the display itself would end the program on a bad one.
  if (const pc::Result<StoredPicture> info = ReadStoredHeader(name); !info.ok()) {
    std::cerr << "zimtool: " << info.status().message() << HeldInstead(name) << "\n";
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
  if (const pc::Status written = pc::WritePngRgb(o.rest[1], pc::RenderScreen(*screen));
      !written.ok()) {
    std::cerr << "zimtool: " << written.message() << "\n";
    return 1;
  }
  std::cout << "rendered \"" << name << "\" to " << o.rest[1] << "\n";
  return 0;
}

// --- import / delete -------------------------------------------------------------------------

// Larger files are no picture for a 640 x 480 screen.
constexpr uint64_t kMaxInputBytes = 32 * 1024 * 1024;

// `word` as the shell reads it back: quoted when it holds anything beyond plain name characters.
std::string ShellWord(const std::string& word) {
  const bool plain = std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '/' || c == '-' || c == '_' || c == '+';
  });
  if (plain && !word.empty()) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// How to turn `path` into a file that is taken: the ImageMagick command for it.
std::string HowToMake(const std::string& path, bool too_large) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
          ? path.substr(0, dot)
          : path;
  return std::string("; make one that is taken with, for example: convert ") + ShellWord(path) +
         (too_large ? " -resize '640x480>'" : "") + " -colors 16 -type palette " +
         ShellWord(stem + "-16.png");
}

bool TooLarge(const std::string& why) { return why.find(" pixels; ") != std::string::npos; }

// The PCX file to store and, when there is one, what the user hears of beyond the plain import.
struct PictureToImport {
  std::vector<uint8_t> pcx_file;
  std::string note;
};

// A picture of another kind (`what`, "a raw PPM image"), decoded into `image`, becomes a 16-colour
// PCX written by our writer.
pc::Result<PictureToImport> ConvertImage(const std::string& path, const std::string& what,
                                         const pcx::Image& image) {
  const pc::Result<pcx::Picture16> picture = pcx::PictureFromImage(image);
  if (!picture.ok()) {
    return pc::Failure("\"" + path + "\" is " + what + " that cannot be stored: " +
                       picture.status().message() + HowToMake(path, false));
  }
  pc::Result<std::vector<uint8_t>> encoded = pcx::EncodePcx16(*picture);
  if (!encoded.ok()) return pc::Failure("\"" + path + "\": " + encoded.status().message());
  return PictureToImport{
      std::move(encoded).value(),
      "converted " + path + ", " + what + ", to a 16-colour PCX" +
          (image.indexed ? ""
                         : " (colours numbered in order of first use; use a palette PNG to "
                           "choose the numbers)")};
}

std::string CutShortNote(int rows, int height) {
  return "note: the image data ends after row " + std::to_string(rows) + " of " +
         std::to_string(height) + "; the rows below show colour 0";
}

// A 16-colour PCX of version 5 (4 planes of 1 bit, the palette in the header) is what the
// display shows as it is: it is taken byte for byte. Every other PCX of at most 16 colours, a
// PNG and the netpbm formats are decoded and written again by our PCX writer. The note tells the
// user what happened beyond the plain import.
pc::Result<PictureToImport> LoadPictureFile(const std::string& path) {
  pc::Result<std::vector<uint8_t>> read =
      ReadInputFile(path, kMaxInputBytes, "any picture for this screen (at most 32 MB)");
  if (!read.ok()) return read.status();
  std::vector<uint8_t> bytes = std::move(read).value();
  static const uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngMagic, 8) == 0) {
    pc::Result<pc::PngImage> decoded =
        pc::DecodePng(bytes.data(), bytes.size(), path, pcx::kMaxConvertSide);
    if (!decoded.ok()) {
      const std::string& why = decoded.status().message();
      return pc::Failure(why + HowToMake(path, TooLarge(why)));
    }
    pc::PngImage& png = *decoded;
    pcx::Image image;
    image.width = png.width;
    image.height = png.height;
    image.indexed = png.indexed;
    image.pixels = std::move(png.pixels);
    image.palette = std::move(png.palette);
    return ConvertImage(path, png.indexed ? "a palette PNG image" : "an RGB PNG image", image);
  }
  if (netpbm::LooksLikeNetpbm(bytes.data(), bytes.size())) {
    const std::string what = netpbm::Describe(bytes.data(), bytes.size());
    const pc::Result<pcx::Image> image =
        netpbm::Decode(bytes.data(), bytes.size(), pcx::kMaxConvertSide);
    if (!image.ok()) {
      const std::string& why = image.status().message();
      return pc::Failure("\"" + path + "\" is " + why + HowToMake(path, TooLarge(why)));
    }
    return ConvertImage(path, what, *image);
  }
  if (bytes.size() < pcx::kHeaderSize || bytes[pcx::kManufacturerOffset] != pcx::kManufacturer) {
    const std::string what = pcx::DescribeFile(bytes.data(), bytes.size());
    return pc::Failure(
        "\"" + path + "\" is " + what +
        "; picture import takes a PCX, PNG, PBM, PGM or PPM image of at most 16 colours" +
        (what.rfind("not ", 0) == 0 || bytes.empty() ? "" : HowToMake(path, false)));
  }
  const pcx::HeaderInfo h = pcx::ParseHeader(bytes.data());
  if (h.bits_per_pixel == 1 && h.planes == 4 && h.version == pcx::kVersionWithPalette) {
    if (const pc::Status checked = pcx::CheckPcx16(bytes.data(), bytes.size()); !checked.ok()) {
      const std::string& why = checked.message();
      return pc::Failure("\"" + path + "\": " + why + (TooLarge(why) ? HowToMake(path, true) : ""));
    }
    // A file cut short is still stored as it is (the display shows the missing rows in colour
    // 0), but the user hears of it. Only what the screen shows is decoded for this.
    int rows = 0;
    const pc::Result<pcx::Picture16> decoded = pcx::DecodePcx16(bytes.data(), bytes.size(), &rows);
    PictureToImport taken;
    if (decoded.ok() && rows < decoded->height) taken.note = CutShortNote(rows, decoded->height);
    taken.pcx_file = std::move(bytes);
    return taken;
  }
  int rows = 0;
  const pc::Result<pcx::Image> image = pcx::DecodeAnyPcx(bytes.data(), bytes.size(), &rows);
  if (!image.ok()) {
    const std::string& why = image.status().message();
    return pc::Failure("\"" + path + "\": " + why + HowToMake(path, TooLarge(why)));
  }
  pc::Result<PictureToImport> converted = ConvertImage(path, pcx::DescribePcx(h), *image);
  if (converted.ok() && rows < image->height) {
    converted->note += "\n" + CutShortNote(rows, image->height);
  }
  return converted;
}

int Import(const Options& o) {
  if (o.rest.size() != 2) return UsageError("usage: picture import NAME FILE");
  const std::string& name = o.rest[0];
  if (const pc::Status checked = CheckName(name); !checked.ok()) {
    return UsageError(checked.message());
  }
  const pc::Result<PictureToImport> loaded = LoadPictureFile(o.rest[1]);
  if (!loaded.ok()) {
    std::cerr << "zimtool: " << loaded.status().message() << "\n";
    return 1;
  }
  const std::vector<uint8_t>& pcx_file = loaded->pcx_file;
  if (!loaded->note.empty()) std::cout << loaded->note << "\n";
  Session session;
  if (!session.Started()) return 1;
  bool created = false;
  // A note is told after the lines that say what was imported.
  std::vector<std::string> notes;
  if (const pc::Status stored =
          ReplacePicture(o.store, name, pcx_file, &created, pc::CollectInto(notes));
      !stored.ok()) {
    std::cerr << "zimtool: " << stored.message() << StoreFileOddities(o.store) << "\n";
    return FailureCode(stored.code());
  }
  if (created)
    std::cout << "created the empty picture store " << o.store << " in " << Folder() << "\n";
  const pcx::HeaderInfo h = pcx::ParseHeader(pcx_file.data());
  std::cout << "imported \"" << name << "\": " << h.Width() << " x " << h.Height() << ", "
            << pcx_file.size() << " bytes in " << CutIntoChunks(name, pcx_file).size()
            << " chunks\n";
  if (h.Width() > 640 || h.Height() > 480) {
    std::cout << "note: the screen shows only the top-left 640 x 480 pixels\n";
  }
  for (const std::string& note : notes) std::cerr << "zimtool: " << note << "\n";
  return 0;
}

int Delete(const Options& o) {
  if (o.rest.size() != 1) return UsageError("usage: picture delete NAME");
  bool found = false;
  Session session;
  if (!session.Started()) return 1;
  // A note is told after the line that says what was deleted.
  std::vector<std::string> notes;
  if (const pc::Status deleted = DeletePicture(o.store, o.rest[0], &found, pc::CollectInto(notes));
      !deleted.ok()) {
    std::cerr << "zimtool: " << deleted.message() << StoreFileOddities(o.store) << "\n";
    return FailureCode(deleted.code());
  }
  if (!found) {
    std::cerr << "zimtool: picture \"" << o.rest[0] << "\" is not in " << o.store << "\n";
    return 1;
  }
  std::cout << "deleted \"" << o.rest[0] << "\"\n";
  for (const std::string& note : notes) std::cerr << "zimtool: " << note << "\n";
  return 0;
}

int Run(const Args& args) {
  if (args.empty())
    return UsageError(
        "picture needs a subcommand: import, export, list, delete, render, make-clock");
  Options o;
  const std::string sub = args[0];
  if (const pc::Status parsed = ParseOptions(Args(args.begin() + 1, args.end()), o); !parsed.ok()) {
    return UsageError(parsed.message());
  }
  if (sub == "import") return Import(o);
  if (sub == "export") return Export(o);
  if (sub == "list") return List(o);
  if (sub == "delete") return Delete(o);
  if (sub == "render") return Render(o);
  if (sub == "make-clock") return MakeClockPicture(o.store, o.rest);
  return UsageError("unknown picture subcommand \"" + sub + "\"");
}

const CommandRegistration registration({
    "picture",
    "picture import NAME FILE [--store NAME]   (a PCX, PNG, PBM, PGM or PPM of at most 16 "
    "colours)\n"
    "picture export NAME FILE.pcx [--store NAME]\n"
    "picture list [--store NAME]\n"
    "picture delete NAME [--store NAME]\n"
    "picture render NAME FILE.png [--store NAME]\n"
    "picture make-clock [--title TEXT] [--left TEXT] [--right TEXT] [--scheme NAME|list]",
    Run,
});

}  // namespace
}  // namespace zimtool
