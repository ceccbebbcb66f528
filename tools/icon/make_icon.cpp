// zim_make_icon OUTDIR: the program's icon for the desktop, in the hicolor theme's layout:
// OUTDIR/hicolor/scalable/apps/zimclock.svg and OUTDIR/hicolor/NxN/apps/zimclock.png.
//
// The icon is the left dial of the bundled clock picture, in its colours (the "classic" scheme)
// and proportions: bezel with its highlight, face, minute and hour marks, the hands at 10:08:36
// and the red centre dot. One list of shapes is written as SVG and drawn into each PNG with
// anti-aliased edges; the clock's hairline hands are made thicker where a small icon would
// lose them.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/demo/demo_pictures.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// The colour entries of the bundled clock picture used here (tools/demo/demo_pictures.cpp).
constexpr int kHand = 0, kBezel = 3, kBezelLight = 4, kFace = 5, kFaceShade = 6, kHourMark = 7,
              kMinuteMark = 8, kSecondHand = 9;

struct Shape {
  enum Kind { kDisc, kRing, kSegment } kind;
  double x0, y0, x1, y1;  // disc and ring: the centre in x0, y0; segment: its two ends
  double r0, r1;  // disc: radius in r1; ring: inner and outer radius; segment: half width in r1
  double from_deg = 0, to_deg = 360;  // ring: clockwise from 12 o'clock
  int colour;
  double opacity = 1;
};

// The dial in a square of `size` pixels. The clock's dial has a bezel of radius 115 around a
// face of 107; here the bezel fills the square but for a margin for the shadow.
std::vector<Shape> DialShapes(double size) {
  const double s = size * 0.46 / 115;  // clock pixels to icon pixels
  const double c = size * 0.485;       // the centre, a little up and left for the shadow
  auto at = [&](double deg, double r, double& x, double& y) {
    x = c + std::sin(deg * kPi / 180) * r * s;
    y = c - std::cos(deg * kPi / 180) * r * s;
  };
  std::vector<Shape> out;
  auto disc = [&](double r, int colour, double dx = 0, double dy = 0, double opacity = 1) {
    out.push_back({Shape::kDisc, c + dx * s, c + dy * s, 0, 0, 0, r * s, 0, 360, colour, opacity});
  };
  auto ring = [&](double r0, double r1, int colour, double from = 0, double to = 360) {
    out.push_back({Shape::kRing, c, c, 0, 0, r0 * s, r1 * s, from, to, colour});
  };
  // A radial line from r0 to r1 at `deg`, at least `min_px` pixels wide.
  auto radial = [&](double deg, double r0, double r1, double half, double min_px, int colour) {
    Shape sh{Shape::kSegment, 0, 0, 0, 0, 0, std::max(half * s, min_px / 2), 0, 360, colour};
    at(deg, r0, sh.x0, sh.y0);
    at(deg, r1, sh.x1, sh.y1);
    out.push_back(sh);
  };
  disc(117, kHand, 4, 5, 0.45);  // the shadow the dial casts
  disc(115, kBezel);
  ring(109, 115, kBezelLight, 250, 360);  // light from the top left
  ring(109, 115, kBezelLight, 0, 30);
  ring(107, 109, kHourMark);
  disc(107, kFace);
  ring(102, 107, kFaceShade, 100, 220);
  if (size >= 32) {
    for (int i = 0; i < 60; ++i) {
      if (i % 5 != 0) radial(i * 6, 97, 102, 0.7, 0.6, kMinuteMark);
    }
  }
  for (int i = 0; i < 12; ++i) {
    const bool quarter = i % 3 == 0;
    radial(i * 30, quarter ? 84 : 90, 102, quarter ? 3.2 : 2.0, quarter ? 1.6 : 1.0, kHourMark);
  }
  // 10:08:36, the hands as long as the clock's: hour 50, minute 80, second 90 pixels.
  const double minute = 8 * 6 + 36 / 10.0, hour = 10 * 30 + minute / 2, second = 36 * 6;
  radial(hour + 180, 0, 12, 3.0, 2.2, kHand);
  radial(hour, 0, 58, 4.0, 2.2, kHand);
  radial(minute + 180, 0, 14, 2.2, 1.6, kHand);
  radial(minute, 0, 88, 2.6, 1.6, kHand);
  radial(second + 180, 0, 20, 1.0, 1.0, kSecondHand);
  radial(second, 0, 92, 1.0, 1.0, kSecondHand);
  out.push_back({Shape::kDisc, c, c, 0, 0, 0, std::max(6 * s, 1.4), 0, 360, kSecondHand});
  return out;
}

// Signed distance in pixels from (x, y) to the shape's edge, negative inside.
double Distance(const Shape& sh, double x, double y) {
  switch (sh.kind) {
    case Shape::kDisc: return std::hypot(x - sh.x0, y - sh.y0) - sh.r1;
    case Shape::kRing: {
      const double r = std::hypot(x - sh.x0, y - sh.y0);
      double d = std::max(sh.r0 - r, r - sh.r1);
      if (sh.to_deg - sh.from_deg < 360) {
        double a = std::atan2(x - sh.x0, sh.y0 - y) * 180 / kPi;
        if (a < 0) a += 360;
        const double mid = (sh.from_deg + sh.to_deg) / 2, half = (sh.to_deg - sh.from_deg) / 2;
        double off = std::fabs(a - mid);
        off = std::min(off, 360 - off);
        d = std::max(d, (off - half) * kPi / 180 * r);
      }
      return d;
    }
    case Shape::kSegment: {
      const double dx = sh.x1 - sh.x0, dy = sh.y1 - sh.y0;
      const double len2 = dx * dx + dy * dy;
      const double t =
          len2 > 0 ? std::clamp(((x - sh.x0) * dx + (y - sh.y0) * dy) / len2, 0.0, 1.0) : 0.0;
      return std::hypot(x - sh.x0 - t * dx, y - sh.y0 - t * dy) - sh.r1;
    }
  }
  return 1;
}

bool WritePng(const fs::path& path, int size, const pcx::Palette16& palette) {
  const std::vector<Shape> shapes = DialShapes(size);
  std::vector<double> rgba(size_t(size) * size * 4, 0.0);  // premultiplied
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double* p = &rgba[(size_t(y) * size + x) * 4];
      for (const Shape& sh : shapes) {
        const double cover = std::clamp(0.5 - Distance(sh, x + 0.5, y + 0.5), 0.0, 1.0);
        const double a = cover * sh.opacity;
        if (a <= 0) continue;
        for (int k = 0; k < 3; ++k) p[k] = palette[sh.colour][k] / 255.0 * a + p[k] * (1 - a);
        p[3] = a + p[3] * (1 - a);
      }
    }
  }
  std::vector<png_byte> bytes(rgba.size());
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const double a = rgba[i + 3];
    for (int k = 0; k < 3; ++k) {
      bytes[i + k] = png_byte(std::lround(a > 0 ? std::min(1.0, rgba[i + k] / a) * 255 : 0));
    }
    bytes[i + 3] = png_byte(std::lround(a * 255));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(size);
  image.height = png_uint_32(size);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) {
    std::fprintf(stderr, "zim_make_icon: cannot write %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

std::string Hex(const pcx::Rgb& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
  return text;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

bool WriteSvg(const fs::path& path, const pcx::Palette16& palette) {
  constexpr double kSize = 256;
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
      "viewBox=\"0 0 256 256\">\n";
  for (const Shape& sh : DialShapes(kSize)) {
    const std::string colour = Hex(palette[sh.colour]);
    const std::string opacity =
        sh.opacity < 1 ? " fill-opacity=\"" + Number(sh.opacity) + "\"" : std::string();
    switch (sh.kind) {
      case Shape::kDisc:
        svg += "  <circle cx=\"" + Number(sh.x0) + "\" cy=\"" + Number(sh.y0) + "\" r=\"" +
               Number(sh.r1) + "\" fill=\"" + colour + "\"" + opacity + "/>\n";
        break;
      case Shape::kRing:
        if (sh.to_deg - sh.from_deg >= 360) {
          svg += "  <circle cx=\"" + Number(sh.x0) + "\" cy=\"" + Number(sh.y0) + "\" r=\"" +
                 Number((sh.r0 + sh.r1) / 2) + "\" fill=\"none\" stroke=\"" + colour +
                 "\" stroke-width=\"" + Number(sh.r1 - sh.r0) + "\"/>\n";
        } else {
          auto point = [&](double r, double deg) {
            return Number(sh.x0 + std::sin(deg * kPi / 180) * r) + " " +
                   Number(sh.y0 - std::cos(deg * kPi / 180) * r);
          };
          const char* large = sh.to_deg - sh.from_deg > 180 ? "1" : "0";
          svg += "  <path d=\"M " + point(sh.r1, sh.from_deg) + " A " + Number(sh.r1) + " " +
                 Number(sh.r1) + " 0 " + large + " 1 " + point(sh.r1, sh.to_deg) + " L " +
                 point(sh.r0, sh.to_deg) + " A " + Number(sh.r0) + " " + Number(sh.r0) + " 0 " +
                 large + " 0 " + point(sh.r0, sh.from_deg) + " Z\" fill=\"" + colour + "\"/>\n";
        }
        break;
      case Shape::kSegment:
        svg += "  <line x1=\"" + Number(sh.x0) + "\" y1=\"" + Number(sh.y0) + "\" x2=\"" +
               Number(sh.x1) + "\" y2=\"" + Number(sh.y1) + "\" stroke=\"" + colour +
               "\" stroke-width=\"" + Number(sh.r1 * 2) + "\" stroke-linecap=\"round\"/>\n";
        break;
    }
  }
  svg += "</svg>\n";
  std::ofstream out(path, std::ios::binary);
  out << svg;
  if (!out.flush()) {
    std::fprintf(stderr, "zim_make_icon: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zim_make_icon OUTDIR\n", stderr);
    return 2;
  }
  const fs::path theme = fs::path(argv[1]) / "hicolor";
  const pcx::Palette16& palette = demo::FindClockScheme("classic")->palette;
  std::error_code ec;
  fs::create_directories(theme / "scalable" / "apps", ec);
  if (!WriteSvg(theme / "scalable" / "apps" / "zimclock.svg", palette)) return 1;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    fs::create_directories(theme / name / "apps", ec);
    if (!WritePng(theme / name / "apps" / "zimclock.png", size, palette)) return 1;
  }
  return 0;
}
