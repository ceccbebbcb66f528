#pragma once
// Numbers in file bytes. The PC stores them little-endian, least significant byte first, and so
// does every file of this system: keyed files, pictures, station records, fonts. Fields are read
// and written through these helpers at their offsets, never by casting a struct over the bytes,
// so that neither the host's byte order nor its alignment matters.
//
// One big-endian read stands beside them: eight key bytes as one number, so that comparing two
// such numbers compares the bytes in order.
#include <bit>
#include <cstdint>
#include <cstring>

namespace pc {

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t LoadS16(const uint8_t* p) { return static_cast<int16_t>(LoadU16(p)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t LoadS32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreS16(uint8_t* p, int16_t v) { StoreU16(p, static_cast<uint16_t>(v)); }
inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void StoreS32(uint8_t* p, int32_t v) { StoreU32(p, static_cast<uint32_t>(v)); }

// Eight bytes as one number, the first byte most significant.
inline uint64_t LoadBigEndianU64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

}  // namespace pc
