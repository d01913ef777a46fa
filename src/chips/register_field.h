// A bit field of a chip register, and the one way the register models read one out of a byte.
#pragma once

#include <cstdint>

namespace korvane {

// `count` bits from bit `start` up, in the register at `reg`; for a channel or an operator
// register, `reg` is the group's first address and the channel's or operator's offset is added.
struct RegisterField {
  std::uint8_t reg;
  std::uint8_t start;
  std::uint8_t count;
};

// The field's value in the register's byte, 0 to 2^count - 1.
constexpr int FieldOf(std::uint8_t byte, RegisterField field) {
  return (byte >> field.start) & ((1 << field.count) - 1);
}

}  // namespace korvane
