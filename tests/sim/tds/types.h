#pragma once
// The TDS data type codes the simulator reads in requests and writes in
// replies, and the sizes that follow from a type's scale.

#include <cstddef>
#include <cstdint>

namespace tessaro::sim::tds {

enum TypeCode : std::uint8_t {
  kNull = 0x1F, kImage = 0x22, kText = 0x23, kGuid = 0x24, kIntN = 0x26, kDateN = 0x28, kTimeN = 0x29,
  kDateTime2N = 0x2A, kDateTimeOffsetN = 0x2B, kInt1 = 0x30, kBit = 0x32, kInt2 = 0x34, kInt4 = 0x38,
  kDateTime4 = 0x3A, kFlt4 = 0x3B, kMoney = 0x3C, kDateTime = 0x3D, kFlt8 = 0x3E, kNText = 0x63, kBitN = 0x68,
  kDecimalN = 0x6A, kNumericN = 0x6C, kFltN = 0x6D, kMoneyN = 0x6E, kDateTimeN = 0x6F, kMoney4 = 0x7A,
  kInt8 = 0x7F, kBigVarBinary = 0xA5, kBigVarChar = 0xA7, kBigBinary = 0xAD, kBigChar = 0xAF,
  kNVarChar = 0xE7, kNChar = 0xEF,
};

/// The bytes of the time part of TIME, DATETIME2 and DATETIMEOFFSET at a
/// fraction scale of 0 to 7.
inline std::size_t TimeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

}  // namespace tessaro::sim::tds
