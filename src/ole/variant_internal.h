// Helpers the parts of ole_variant share (variant.cpp, variant_convert.cpp, variant_text.cpp).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string print_decimal_uint(uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace
