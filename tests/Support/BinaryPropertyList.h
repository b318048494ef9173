// Test support: binary property lists ("bplist00") assembled byte by byte, so that fixtures
// can hold what no well-behaved writer makes: texts with NUL characters, shared and cyclic
// references, counts and offsets that lie.
//
// Objects are encoded one by one (Ascii, Utf16, Integer, Array, ...) and laid out by
// Assemble, which writes the header, the objects in order, an offset table of 4-byte entries
// and the trailer. References are object indices, one byte wide unless `refSize` says more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zb::test::bplist {

inline std::string BigEndian(uint64_t value, int width) {
    std::string bytes(static_cast<size_t>(width), '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[static_cast<size_t>(i)] = static_cast<char>(value & 0xFF);
    return bytes;
}

// The smallest integer object for `value` (1, 2, 4 or 8 bytes).
inline std::string Integer(uint64_t value) {
    if (value <= 0xFF)
        return "\x10" + BigEndian(value, 1);
    if (value <= 0xFFFF)
        return "\x11" + BigEndian(value, 2);
    if (value <= 0xFFFFFFFF)
        return "\x12" + BigEndian(value, 4);
    return "\x13" + BigEndian(value, 8);
}

// A 16-byte integer: its high and low 64 bits.
inline std::string Integer128(uint64_t high, uint64_t low) {
    return "\x14" + BigEndian(high, 8) + BigEndian(low, 8);
}

// A marker byte with its count: in the low four bits, or 0xF and an integer object after it.
inline std::string Marker(int type, uint64_t count) {
    if (count < 15)
        return std::string(1, static_cast<char>((type << 4) | static_cast<int>(count)));
    return std::string(1, static_cast<char>((type << 4) | 0xF)) + Integer(count);
}

inline std::string Ascii(const std::string& text) {
    return Marker(0x5, text.size()) + text;
}

inline std::string Utf16(const std::u16string& text) {
    std::string object = Marker(0x6, text.size());
    for (char16_t unit : text)
        object += BigEndian(unit, 2);
    return object;
}

inline std::string Data(const std::string& bytes) {
    return Marker(0x4, bytes.size()) + bytes;
}

inline std::string Uid(uint8_t value) {
    return std::string("\x80", 1) + static_cast<char>(value);
}

inline std::string True() {
    return "\x09";
}

inline std::string Array(const std::vector<uint64_t>& refs, int refSize = 1) {
    std::string object = Marker(0xA, refs.size());
    for (uint64_t ref : refs)
        object += BigEndian(ref, refSize);
    return object;
}

inline std::string Dict(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& values,
                        int refSize = 1) {
    std::string object = Marker(0xD, keys.size());
    for (uint64_t ref : keys)
        object += BigEndian(ref, refSize);
    for (uint64_t ref : values)
        object += BigEndian(ref, refSize);
    return object;
}

// The 32-byte trailer: offset-table entry width, reference width, object count, top object,
// offset of the offset table.
inline std::string Trailer(int offsetSize, int refSize, uint64_t objectCount, uint64_t top,
                           uint64_t tableOffset) {
    return std::string(6, '\0') + static_cast<char>(offsetSize) + static_cast<char>(refSize) +
           BigEndian(objectCount, 8) + BigEndian(top, 8) + BigEndian(tableOffset, 8);
}

inline std::string Assemble(const std::vector<std::string>& objects, uint64_t top = 0,
                            int refSize = 1) {
    std::string list = "bplist00";
    std::string table;
    for (const std::string& object : objects) {
        table += BigEndian(list.size(), 4);
        list += object;
    }
    const uint64_t tableOffset = list.size();
    return list + table + Trailer(4, refSize, objects.size(), top, tableOffset);
}

} // namespace zb::test::bplist
