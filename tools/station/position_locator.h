#pragma once
// The 6-character Maidenhead locator (field, square, subsquare; "JO31LL") of a position, the
// direction the country file needs: its positions are latitude and longitude, the prefix records
// hold locators.
#include <string>

namespace station {

// `latitude_deg` positive north, `longitude_west_deg` positive WEST (as in cty.dat). Positions on
// the north pole or the date line fall into the last field on that side.
std::string LocatorOfPosition(double latitude_deg, double longitude_west_deg);

}  // namespace station
