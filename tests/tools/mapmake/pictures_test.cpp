// The maps drawn from the real country data: places land in their countries, the text places
// of the map modes have their erase colours under them, the outlines print only their lines.
#include <gtest/gtest.h>

#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "tests/status_matchers.h"
#include "tests/temp_dir.h"
#include "tools/mapmake/country_raster.h"
#include "tools/mapmake/map_build.h"
#include "tools/mapmake/map_layout.h"
#include "tools/mapmake/map_pictures.h"
#include "tools/mapmake/map_positions.h"

namespace mapmake {
namespace {

using testing::HasSubstr;
using zimtest::FailsWith;
using zimtest::IsOk;

// The data and pictures are made once for the whole suite: decoding takes half a second.
class DrawnMaps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = new Data;
    data_->countries = zimtest::ValueOf(LoadCountries(kDcwPath));
    // DrawAllMaps draws from the list filled just above, so the countries must be loaded first.
    // The tests share both results and must not change them.
    data_->pictures = DrawAllMaps(data_->countries);
  }
  // Resetting the pointer leaves nothing dangling if the suite runs again in the same process;
  // SetUpTestSuite then allocates afresh.
  static void TearDownTestSuite() {
    delete data_;
    data_ = nullptr;
  }
  // Looks the picture up by name. A miss marks the test as failed but still has to return a
  // reference, so the first picture stands in; that needs a list that is not empty.
  static const pcx::Picture16& Picture(const std::string& name) {
    for (const MapPicture& p : data_->pictures) {
      if (p.name == name) return p.picture;
    }
    ADD_FAILURE() << "no picture " << name;
    return data_->pictures.front().picture;
  }
  static const Country& CountryOf(const std::string& code) {
    for (const Country& c : data_->countries) {
      if (c.code == code) return c;
    }
    ADD_FAILURE() << "no country " << code;
    return data_->countries.front();
  }
  struct Data {
    std::vector<Country> countries;
    std::vector<MapPicture> pictures;
  };
  static Data* data_;
};
DrawnMaps::Data* DrawnMaps::data_ = nullptr;

// Even-odd test of a picture point against a country's rings projected onto a map.
bool InsideCountry(const Country& c, MapKind kind, double x, double y) {
  // One flag runs across the whole set of rings. A point in a hole lies inside both the outer ring
  // and the hole's ring, so it is flipped twice and ends up outside.
  bool inside = false;
  for (const Ring& ring : c.rings) {
    // Edges join neighbouring points only, so a ring must repeat its first point at the end.
    // Writing i + 1 < size() rather than i < size() - 1 keeps an empty ring from wrapping round to
    // a huge count.
    for (size_t i = 0; i + 1 < ring.points.size(); ++i) {
      const PixelPoint a =
          ProjectionOf(kind).Project(ring.points[i].lat_deg, ring.points[i].lon_east_deg);
      const PixelPoint b =
          ProjectionOf(kind).Project(ring.points[i + 1].lat_deg, ring.points[i + 1].lon_east_deg);
      // Counts edges crossed by a ray going right from the point. An edge with a.y == b.y fails
      // the first test, so the division never meets zero, and a corner exactly at y is not counted
      // twice. For a = (10, 0), b = (20, 10) and y = 5 the crossing is at x = 15: a point at x =
      // 12 flips the flag, one at x = 18 does not.
      if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) {
        inside = !inside;
      }
    }
  }
  return inside;
}

// Checks the same pixel in two ways: by geometry against the projected rings, and by the country
// number the raster holds there. A fault in one of them shows up as a disagreement.
TEST_F(DrawnMaps, PrefixPositionsLieInsideTheirCountriesPolygonAndShowThatCountry) {
  struct Case {
    const char* prefix;
    const char* locator;  // as the prefix file has it for the country's centre
    const char* country;
  } const cases[] = {{"DL", "JO51AA", "DE"},
                     {"F", "JN16", "FR"},
                     {"G", "IO92", "GB"},
                     {"SM", "JP80", "SE"},
                     {"EA", "IN80", "ES"}};
  for (MapKind kind : {MapKind::World, MapKind::Europe}) {
    const CountryRaster raster = RasteriseCountries(kind, data_->countries);
    for (const Case& c : cases) {
      const std::optional<Pixel> p = LocatorPlace(kind, c.locator);
      ASSERT_TRUE(p) << c.prefix << " on " << MapPictureName(kind);
      EXPECT_TRUE(InsideCountry(CountryOf(c.country), kind, p->x, p->y))
          << c.prefix << " at " << p->x << "," << p->y << " on " << MapPictureName(kind);
      // 0 means no country at this pixel, so it is ruled out before the number is turned into a
      // code.
      ASSERT_NE(raster.At(p->x, p->y), 0) << c.prefix << " on " << MapPictureName(kind);
      EXPECT_EQ(raster.CodeOf(raster.At(p->x, p->y)), c.country)
          << c.prefix << " on " << MapPictureName(kind);
    }
  }
}

TEST_F(DrawnMaps, TheWorldMapsGreenwichMeridianIsColumn320AndRunsThroughEngland) {
  const pcx::Picture16& pic = Picture("W-AKTUEL");
  const CountryRaster raster = RasteriseCountries(MapKind::World, data_->countries);
  const PixelRect area = ProjectionOf(MapKind::World).area();
  int sea = 0, beside = 0;
  for (int y = area.top; y <= area.bottom; ++y) {
    // Rows where the column falls on a country are left out; the meridian's colour is expected
    // only where the raster has none.
    if (raster.At(320, y)) continue;
    ++sea;
    EXPECT_EQ(pic.At(320, y), 8) << "row " << y;  // the graticule's meridian 0
    // Adds 1 when the neighbouring column has the line colour too. A meridian two pixels wide, or
    // one column off, would push this count far above the limit of 10.
    beside += pic.At(319, y) == 8;                // only where a parallel crosses
  }
  // Makes sure the loop really checked a good number of rows, since with no sea rows its
  // expectations would pass without testing anything.
  EXPECT_GT(sea, 200);
  EXPECT_LT(beside, 10);
  const std::optional<Pixel> greenwich = ProjectionOf(MapKind::World).Position(51.4778, 0);
  ASSERT_TRUE(greenwich);
  EXPECT_EQ(greenwich->x, 320);
  EXPECT_EQ(raster.CodeOf(raster.At(greenwich->x, greenwich->y)), "GB");
}

TEST_F(DrawnMaps, EveryTextPlaceOfTheModesHasItsEraseColourUnderIt) {
  for (MapKind kind : {MapKind::World, MapKind::Europe, MapKind::LocatorField}) {
    const pcx::Picture16& pic = Picture(MapPictureName(kind));
    for (const TextPlace& place : TextPlacesOf(kind)) {
      const PixelRect box = TextBox(place, TextSizeOf(kind));
      // The box holds the place's text of average capitals, from capital top to descenders.
      EXPECT_LE(box.left, place.x);
      EXPECT_LE(box.top, place.y - CapHeightPx(TextSizeOf(kind)));
      EXPECT_GE(box.bottom, place.y + DescentPx(TextSizeOf(kind)));
      // Wrong pixels are counted and reported once per place; an expectation for each pixel could
      // flood the log with thousands of lines.
      int wrong = 0;
      for (int y = box.top; y <= box.bottom; ++y) {
        for (int x = box.left; x <= box.right; ++x) wrong += pic.At(x, y) != place.ground;
      }
      EXPECT_EQ(wrong, 0) << MapPictureName(kind) << " " << place.what;
    }
  }
}

// Weighted brightness of the stored 0..255 values, without gamma correction. The weights add up to
// 1, so black gives 0, white 255 and pure blue only about 18; the limit of 150 used below is more
// than half the full range.
double Luminance(const pcx::Rgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

TEST_F(DrawnMaps, PalettesMakeBothInputErasesAlikeAndTheTextsReadable) {
  for (MapKind kind : {MapKind::World, MapKind::Europe, MapKind::LocatorField}) {
    const pcx::Palette16& pal = Picture(MapPictureName(kind)).palette;
    // Colours 0 and 1 must look the same, so that erasing with either number leaves no visible
    // patch.
    EXPECT_EQ(pal[0], pal[1]) << MapPictureName(kind);
    // Colour 11 (input, contact data, distance on the Europe and locator maps) on the dark
    // grounds, colour 0 on the world map's text ground 14.
    EXPECT_GT(Luminance(pal[11]) - Luminance(pal[0]), 150) << MapPictureName(kind);
    EXPECT_GT(Luminance(pal[15]) - Luminance(pal[0]), 150) << MapPictureName(kind);
  }
  const pcx::Palette16& world = Picture("W-AKTUEL").palette;
  // Here the ground is the bright colour and the text the dark one, so the difference is taken the
  // other way round.
  EXPECT_GT(Luminance(world[14]) - Luminance(world[0]), 150);
  const pcx::Palette16& europe = Picture("E-AKTUEL").palette;
  // Two colour numbers with one look: pixels of 4 and of 0 cannot be told apart on the Europe map,
  // although the picture data keeps them distinct.
  EXPECT_EQ(europe[4], europe[0]);
}

TEST_F(DrawnMaps, OutlinesAreColourZeroLinesOnAWhiteGround) {
  for (MapKind kind : {MapKind::World, MapKind::Europe, MapKind::LocatorField}) {
    const pcx::Picture16& pic = Picture(OutlinePictureName(kind));
    EXPECT_EQ(pic.palette[0], (pcx::Rgb{0, 0, 0}));
    EXPECT_EQ(pic.palette[kOutlineGround], (pcx::Rgb{255, 255, 255}));
    // Each pixel falls into one of three groups: line, ground or other. The last must stay empty,
    // or the outline would hold a third colour.
    size_t lines = 0, other = 0;
    for (uint8_t c : pic.pixels) {
      lines += c == 0;
      other += c != 0 && c != kOutlineGround;
    }
    EXPECT_EQ(other, 0u) << OutlinePictureName(kind);
    // Lines, but mostly paper.
    EXPECT_GT(lines, pic.pixels.size() / 50) << OutlinePictureName(kind);
    // For a picture of 640 x 480 the two limits are 6144 and 102400 line pixels, which catches
    // both a nearly blank outline and one with filled areas.
    EXPECT_LT(lines, pic.pixels.size() / 3) << OutlinePictureName(kind);
  }
  // Germany's inside is paper, its border a line, on both prefix-map outlines.
  for (MapKind kind : {MapKind::World, MapKind::Europe}) {
    const pcx::Picture16& pic = Picture(OutlinePictureName(kind));
    const Pixel dl = *LocatorPlace(kind, "JO51AA");
    EXPECT_EQ(pic.At(dl.x, dl.y), kOutlineGround);
    // Walks right from the ground pixel at Germany's centre to the first line pixel; the column
    // bound ends the walk at the picture's edge if there is none.
    int x = dl.x;
    while (x < 639 && pic.At(x, dl.y) != 0) ++x;  // east to the border with Poland
    // A drawn line sits on whole pixels, so it may lie slightly to either side of the true border.
    // It is enough that the pixel before it is still German or the one after it already Polish or
    // Czech.
    EXPECT_TRUE(InsideCountry(CountryOf("DE"), kind, x - 1, dl.y) ||
                InsideCountry(CountryOf("PL"), kind, x + 1, dl.y) ||
                InsideCountry(CountryOf("CZ"), kind, x + 1, dl.y))
        << OutlinePictureName(kind);
  }
}

// --- the reader
// -----------------------------------------------------------------------------------

TEST(DcwReader, AFileThatIsMissingOrNotCountryDataIsRefusedByName) {
  testdir::TempDir temp("mapmake-reader");
  const std::string dir = temp.str();
  const std::string garbage = dir + "/not-netcdf.nc";
  // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the reader opens it.
  std::ofstream(garbage) << "this is not a netCDF file\n";
  EXPECT_THAT(LoadCountries(dir + "/missing.nc"), FailsWith(HasSubstr("missing.nc")));
  EXPECT_THAT(LoadCountries(garbage), FailsWith(HasSubstr("not-netcdf.nc")));
}

// A small country file in the layout of the real one: country XX, a square of 2 x 2 degrees
// with a hole, as 16-bit values with min/max/scale attributes.
struct TinyFile {
  // Each ring starts with a marker pair: longitude 65535, with latitude 0 for an outer ring and 1
  // for a hole. Five corner points follow, the last equal to the first. With a scale of 100 the
  // outer ring spans 0 to 2 degrees from the minimum and the hole 0.5 to 1.5. Both lists need the
  // same length, as they share one dimension.
  std::vector<uint16_t> lon = {65535, 0, 200, 200, 0, 0, 65535, 50, 150, 150, 50, 50};
  std::vector<uint16_t> lat = {0, 0, 0, 200, 200, 0, 1, 50, 50, 150, 150, 50};
  double scale = 100;
  bool with_lat = true;
};

bool WriteTinyFile(const std::string& path, const TinyFile& f) {
  int nc = 0, dim = 0, lon = 0, lat = 0;
  // NC_CLOBBER replaces an existing file, which lets a test write several variants to the same
  // path.
  if (nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &nc) != NC_NOERR) return false;
  nc_def_dim(nc, "XX_length", f.lon.size(), &dim);
  nc_def_var(nc, "XX_lon", NC_USHORT, 1, &dim, &lon);
  const double lon_min = 350, lat_min = 50, span = 2;
  nc_put_att_double(nc, lon, "min", NC_DOUBLE, 1, &lon_min);
  const double lon_max = lon_min + span, lat_max = lat_min + span;
  nc_put_att_double(nc, lon, "max", NC_DOUBLE, 1, &lon_max);
  nc_put_att_double(nc, lon, "scale", NC_DOUBLE, 1, &f.scale);
  if (f.with_lat) {
    nc_def_var(nc, "XX_lat", NC_USHORT, 1, &dim, &lat);
    nc_put_att_double(nc, lat, "min", NC_DOUBLE, 1, &lat_min);
    nc_put_att_double(nc, lat, "max", NC_DOUBLE, 1, &lat_max);
    nc_put_att_double(nc, lat, "scale", NC_DOUBLE, 1, &f.scale);
  }
  // Ends the definitions: dimension, variables and attributes come before this call, the values
  // after it.
  nc_enddef(nc);
  nc_put_var_ushort(nc, lon, f.lon.data());
  if (f.with_lat) nc_put_var_ushort(nc, lat, f.lat.data());
  // Closing completes the file on disk, so its result decides whether the test can go on to read
  // it.
  return nc_close(nc) == NC_NOERR;
}

TEST(DcwReader, DecodesRingsAndHolesAndRefusesVariablesOutOfTheLayout) {
  testdir::TempDir temp("mapmake-tiny");
  const std::string path = temp.str() + "/tiny.nc";
  std::vector<Country> got;
  // Appends to the list on each call, so the list has to be cleared before a later read is
  // counted.
  const auto take = [&](Country&& c) { got.push_back(std::move(c)); };

  ASSERT_TRUE(WriteTinyFile(path, TinyFile{}));
  ASSERT_THAT(ReadCountries(path, ReadOptions{}, take), IsOk());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, "XX");
  ASSERT_EQ(got[0].rings.size(), 2u);
  EXPECT_FALSE(got[0].rings[0].hole);
  EXPECT_TRUE(got[0].rings[1].hole);
  ASSERT_EQ(got[0].rings[0].points.size(), 5u);
  EXPECT_DOUBLE_EQ(got[0].rings[0].points[2].lon_east_deg, 352);  // 350 + 200 / 100
  EXPECT_DOUBLE_EQ(got[0].rings[0].points[2].lat_deg, 52);
  // 350..352 E is 8..10 W: the box is tried a turn away too.
  ReadOptions west;
  // Adding 360 gives 351 to 351.5, which lies within the square's 350 to 352; compared without the
  // turn, the two ranges would never meet.
  west.west_deg = -9, west.east_deg = -8.5;
  got.clear();
  ASSERT_THAT(ReadCountries(path, west, take), IsOk());
  EXPECT_EQ(got.size(), 1u);

  TinyFile no_lat;
  no_lat.with_lat = false;
  ASSERT_TRUE(WriteTinyFile(path, no_lat));
  EXPECT_THAT(ReadCountries(path, ReadOptions{}, take), FailsWith(HasSubstr("XX_lat")));

  TinyFile bad_scale;
  // Stored values are divided by the scale, so zero has to be refused before any point is decoded.
  bad_scale.scale = 0;
  ASSERT_TRUE(WriteTinyFile(path, bad_scale));
  EXPECT_THAT(ReadCountries(path, ReadOptions{}, take), FailsWith(HasSubstr("scale")));
}

TEST(DcwReader, ReadsOnlyTheCountriesThatMeetTheBoxAndThinsTheirRings) {
  ReadOptions around_germany;
  // A box of one degree well inside Germany, so no neighbouring country should meet it.
  around_germany.west_deg = 10, around_germany.east_deg = 11;
  around_germany.south_deg = 51, around_germany.north_deg = 52;
  std::vector<std::string> codes;
  ReadStats full, thinned;
  ASSERT_THAT(ReadCountries(
                  kDcwPath, around_germany,
                  [&](Country&& c) {
                    codes.push_back(c.code);
                    // Rings are closed and holes are marked on rings of their own.
                    for (const Ring& r : c.rings) {
                      EXPECT_DOUBLE_EQ(r.points.front().lat_deg, r.points.back().lat_deg) << c.code;
                    }
                  },
                  &full),
              IsOk());
  // Comparing the whole list shows both that no other country came through and that Germany was
  // delivered just once.
  EXPECT_EQ(codes, std::vector<std::string>{"DE"});
  around_germany.min_step_deg = kPointStepDeg;
  ASSERT_THAT(ReadCountries(
                  kDcwPath, around_germany, [](Country&&) {}, &thinned),
              IsOk());
  // Points are counted as read before thinning, so both runs agree here; only the number kept may
  // fall when a minimum step is set.
  EXPECT_EQ(thinned.points_read, full.points_read);
  EXPECT_LT(thinned.points_kept, full.points_kept);
}

}  // namespace
}  // namespace mapmake
