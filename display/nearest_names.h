#pragma once
// Names nearest to one that was asked for and not found, for the messages that list what there
// is instead (pictures of the store, entities of a country file).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The number of letters to insert, delete or change to make `a` into `b`, letters A-Z and a-z
// counting as the same.
size_t EditDistance(std::string_view a, std::string_view b);

// How near `name` is to `wanted`, smaller nearer: 0 when it holds `wanted` (any case), else one
// more than their EditDistance.
size_t Nearness(std::string_view wanted, std::string_view name);

// `names` ordered nearest first to `wanted` (ties keep their order).
std::vector<std::string> NearestFirst(std::string_view wanted, std::vector<std::string> names);
