// Big-endian stores for the writers: numbers in books and discs are written
// high byte first (they are read with platform/byte_order.h).
#ifndef DIC_AUTHORING_BIG_ENDIAN_H_
#define DIC_AUTHORING_BIG_ENDIAN_H_

#include <cstdint>
#include <vector>

namespace authoring {

inline void put_be16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Appends the two bytes of v, high byte first.
inline void append_be16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

}  // namespace authoring

#endif  // DIC_AUTHORING_BIG_ENDIAN_H_
