// Numbers read from stored bytes: a book's tables and index pages and a
// font's header hold them high byte first; ISO 9660, PSF fonts and the
// compressed images' offset tables low byte first. The caller checks that
// the bytes lie inside its buffer.
#ifndef DIC_CODEC_BYTE_ORDER_H_
#define DIC_CODEC_BYTE_ORDER_H_

#include <cstdint>

namespace codec {

constexpr uint16_t read_be16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
constexpr uint32_t read_be32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

constexpr uint16_t read_le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
constexpr uint32_t read_le32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace codec

#endif  // DIC_CODEC_BYTE_ORDER_H_
