// Reading binary property lists ("bplist00"): a header, an object table, an offset table and a
// 32-byte trailer. Such files come from elsewhere (copied from a Mac, planted in a shared
// folder), so the reader trusts no count, offset or reference in them:
// - each entry of the offset table is built once, however often it is referenced, and a
//   reference back to an entry still being built (a cycle) refuses the list;
// - nesting is limited to the XML reader's depth, checked before each step down;
// - the bytes that the built entries cover may not add up to more than the input (objects of
//   a well-formed list never overlap, nor share an offset), so the objects built are bounded
//   by the input size;
// - the list as its users see it, with each shared reference expanded (as a copy or an XML
//   rewrite expands it), may not outgrow the input by more than a fixed factor.
// A library reader was given up for this one: it aborted on keys holding U+0000, recursed
// without bound and expanded shared references into exponentially many objects.
#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFDate.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreFoundation/CFNumberInternal.h"
#include "CoreFoundation/CFPropertyListInternal.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zb::cf::ObjectList;

constexpr size_t kHeaderSize = 8; // "bplist00"
constexpr size_t kTrailerSize = 32;

// The expanded list may weigh this many times the input, plus a fixed allowance so that small
// files may share a few long texts. A node weighs 1 plus the bytes of its text or data.
constexpr uint64_t kExpansionFactor = 4;
constexpr uint64_t kExpansionAllowance = uint64_t{1} << 20;

enum class Outcome {
    Built,
    // Well-formed, but not a value that an XML property list can carry (a text holding U+0000
    // or not Unicode, a keyed-archive identifier): a dictionary leaves such an entry out, and
    // an array holding one is not carried either, as the XML reader does with invalid text.
    NotCarried,
    Refused, // malformed or hostile: the whole list is refused
};

struct Built {
    Outcome outcome = Outcome::Refused;
    const char* why = "";       // for NotCarried: what the value is
    CFTypeRef object = nullptr; // borrowed from the reader's table of built objects
    size_t at = 0;              // the object's offset in the list
    int height = 0;             // levels of nesting below the object
    uint64_t weight = 0;        // the object expanded, as its users see it
};

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

class BinaryReader {
public:
    BinaryReader(const unsigned char* bytes, size_t size, std::string& error,
                 zb::cf::BinaryListing* listing)
        : bytes_(bytes), size_(size), error_(error), listing_(listing) {}
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;
    ~BinaryReader() {
        for (const Slot& slot : slots_)
            if (slot.built.object != nullptr)
                CFRelease(slot.built.object);
    }

    CFPropertyListRef Read() {
        if (!ReadTrailer())
            return nullptr;
        expansionBound_ = SaturatingAdd(kExpansionFactor * size_, kExpansionAllowance);
        slots_.resize(static_cast<size_t>(objectCount_)); // at most one per offset-table entry
        const Built root = Build(topObject_, 0);
        if (listing_ != nullptr)
            listing_->topObjectAt = root.at;
        if (root.outcome == Outcome::NotCarried)
            Refuse("the top object holds U+0000, text that is not Unicode, or an identifier");
        if (root.outcome != Outcome::Built)
            return nullptr;
        return CFRetain(root.object);
    }

private:
    enum class State : unsigned char { Unread, Building, Read };
    struct Slot {
        State state = State::Unread;
        Built built;
    };

    Built Refuse(const char* why) {
        if (error_.empty()) {
            error_ = std::string("not a well-formed binary property list: ") + why;
            if (listing_ != nullptr)
                listing_->refusedAt = at_;
        }
        return {};
    }

    uint64_t ReadUnsigned(size_t at, size_t width) const {
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i)
            value = (value << 8) | bytes_[at + i];
        return value;
    }

    bool ReadTrailer() {
        if (size_ < kHeaderSize + kTrailerSize + 2) {
            Refuse("too short");
            return false;
        }
        const size_t trailer = size_ - kTrailerSize;
        at_ = trailer;
        offsetSize_ = bytes_[trailer + 6];
        refSize_ = bytes_[trailer + 7];
        objectCount_ = ReadUnsigned(trailer + 8, 8);
        topObject_ = ReadUnsigned(trailer + 16, 8);
        const uint64_t tableOffset = ReadUnsigned(trailer + 24, 8);
        objectsEnd_ = trailer;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
            Refuse("offsets or references of an impossible width");
            return false;
        }
        if (objectCount_ == 0 || topObject_ >= objectCount_) {
            Refuse("no top object");
            return false;
        }
        if (tableOffset < kHeaderSize || tableOffset > trailer ||
            objectCount_ > (trailer - tableOffset) / offsetSize_) {
            Refuse("the offset table lies outside the list");
            return false;
        }
        tableOffset_ = static_cast<size_t>(tableOffset);
        return true;
    }

    // Counts the bytes of a newly met object against the input; false once they add up to
    // more than the input holds (objects that overlap, or are met through many offsets).
    bool Cover(uint64_t bytes) {
        if (bytes > size_ - covered_)
            return false;
        covered_ += bytes;
        return true;
    }

    // The count of an object whose marker is at `at`, and where its contents start.
    bool ReadCount(size_t at, uint64_t& count, size_t& contents) {
        const unsigned low = bytes_[at] & 0x0F;
        contents = at + 1;
        if (low != 0x0F) {
            count = low;
            return true;
        }
        if (contents >= objectsEnd_ || (bytes_[contents] & 0xF0) != 0x10) {
            Refuse("a count that is not an integer");
            return false;
        }
        const size_t width = size_t{1} << (bytes_[contents] & 0x0F);
        if (width > 8 || width > objectsEnd_ - contents - 1) {
            Refuse("a count past the end");
            return false;
        }
        count = ReadUnsigned(contents + 1, width);
        contents += 1 + width;
        return true;
    }

    // True when `count` items of `itemSize` bytes fit between `contents` and the trailer.
    bool Fits(size_t contents, uint64_t count, uint64_t itemSize) const {
        return contents <= objectsEnd_ && count <= (objectsEnd_ - contents) / itemSize;
    }

    Built Build(uint64_t ref, int depth) {
        if (ref >= objectCount_)
            return Refuse("a reference past the object count");
        if (depth > zb::cf::kMaxPropertyListDepth)
            return Refuse("nested too deep");
        const size_t entry = tableOffset_ + static_cast<size_t>(ref) * offsetSize_;
        const uint64_t offset = ReadUnsigned(entry, offsetSize_);
        if (offset < kHeaderSize || offset >= objectsEnd_) {
            at_ = entry;
            return Refuse("an object offset outside the object table");
        }
        Slot& slot = slots_[static_cast<size_t>(ref)];
        if (slot.state == State::Building)
            return Refuse("an object that holds itself");
        if (slot.state == State::Read)
            return slot.built;
        // Entries of the offset table that share an offset build their object once each, but
        // each counts its bytes again (Cover), so sharing an offset cannot multiply the work.
        slot.state = State::Building;
        const size_t outer = at_;
        at_ = static_cast<size_t>(offset);
        slot.built = BuildAt(at_, depth);
        slot.built.at = at_;
        at_ = outer;
        slot.state = State::Read;
        return slot.built;
    }

    Built BuildAt(size_t at, int depth) {
        const unsigned char marker = bytes_[at];
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) {
                if (!Cover(1))
                    return Refuse("objects overlap");
                return Leaf(CFRetain(marker == 0x09 ? kCFBooleanTrue : kCFBooleanFalse), 0);
            }
            return Refuse("a null or fill object");
        case 0x1:
            return BuildInteger(at);
        case 0x2:
        case 0x3:
            return BuildReal(at);
        case 0x4:
        case 0x5:
        case 0x6:
            return BuildBytes(at);
        case 0x8:
            return NotCarried(at, (marker & 0x0F) + 2u, "is a keyed-archive identifier");
        case 0xA:
            return BuildArray(at, depth);
        case 0xD:
            return BuildDictionary(at, depth);
        default:
            return Refuse("an object of an unknown kind");
        }
    }

    Built Leaf(CFTypeRef object, uint64_t payload) {
        if (object == nullptr)
            return Refuse("out of memory");
        Built built;
        built.outcome = Outcome::Built;
        built.object = object;
        built.weight = 1 + payload;
        return built;
    }

    Built NotCarried(size_t at, uint64_t bytes, const char* why) {
        if (bytes > objectsEnd_ - at)
            return Refuse("an object past the end");
        if (!Cover(bytes))
            return Refuse("objects overlap");
        Built built;
        built.outcome = Outcome::NotCarried;
        built.why = why;
        built.weight = 1;
        return built;
    }

    Built BuildInteger(size_t at) {
        const unsigned exponent = bytes_[at] & 0x0F;
        if (exponent > 4)
            return Refuse("an integer wider than 16 bytes");
        const size_t width = size_t{1} << exponent;
        if (width > objectsEnd_ - at - 1)
            return Refuse("an integer past the end");
        if (!Cover(1 + width))
            return Refuse("objects overlap");
        if (width < 8) // 1, 2 and 4 bytes hold unsigned values
            return Leaf(zb::cf::CreateUnsignedNumber(ReadUnsigned(at + 1, width)), 0);
        uint64_t high = 0;
        uint64_t low = ReadUnsigned(at + 1 + width - 8, 8);
        if (width == 16) {
            high = ReadUnsigned(at + 1, 8);
            // 16 bytes are signed; what fits in 64 bits is 0..2^64-1 and -2^63..-1.
            const bool unsignedValue = high == 0;
            const bool negativeValue = high == ~uint64_t{0} && (low >> 63) != 0;
            if (!unsignedValue && !negativeValue)
                return Refuse("an integer beyond 64 bits");
            if (unsignedValue)
                return Leaf(zb::cf::CreateUnsignedNumber(low), 0);
        }
        const int64_t value = static_cast<int64_t>(low); // 8 bytes hold signed values
        return Leaf(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value), 0);
    }

    Built BuildReal(size_t at) {
        const unsigned char marker = bytes_[at];
        const bool date = marker == 0x33;
        if (marker != 0x22 && marker != 0x23 && !date)
            return Refuse("a real that is neither 4 nor 8 bytes");
        const size_t width = marker == 0x22 ? 4 : 8;
        if (width > objectsEnd_ - at - 1)
            return Refuse("a real past the end");
        if (!Cover(1 + width))
            return Refuse("objects overlap");
        const uint64_t bits = ReadUnsigned(at + 1, width);
        double value;
        if (width == 4) {
            float single;
            const auto bits32 = static_cast<uint32_t>(bits);
            std::memcpy(&single, &bits32, sizeof single);
            value = single;
        } else {
            std::memcpy(&value, &bits, sizeof value);
        }
        if (date)
            return Leaf(CFDateCreate(nullptr, value), 0);
        return Leaf(CFNumberCreate(nullptr, kCFNumberFloat64Type, &value), 0);
    }

    // Data, ASCII and UTF-16 strings: a count of bytes (or of UTF-16 units) and the bytes.
    Built BuildBytes(size_t at) {
        const unsigned kind = bytes_[at] >> 4;
        uint64_t count;
        size_t contents;
        if (!ReadCount(at, count, contents))
            return {};
        const uint64_t unitSize = kind == 0x6 ? 2 : 1;
        if (!Fits(contents, count, unitSize))
            return Refuse("a text or data past the end");
        const uint64_t payload = count * unitSize;
        if (!Cover(contents - at + payload))
            return Refuse("objects overlap");
        const unsigned char* begin = bytes_ + contents;
        if (kind == 0x4)
            return Leaf(CFDataCreate(nullptr, begin, static_cast<CFIndex>(payload)), payload);
        std::string converted;
        std::string_view text(reinterpret_cast<const char*>(begin), static_cast<size_t>(payload));
        if (kind == 0x6) {
            if (!Utf16ToUtf8(begin, count, converted))
                return NotCarriedText(payload, "is text that is not Unicode");
            text = converted;
        }
        if (text.find('\0') != std::string_view::npos)
            return NotCarriedText(payload, "holds the character U+0000");
        CFStringRef string = CFStringCreateWithBytes(
            nullptr, reinterpret_cast<const UInt8*>(text.data()), static_cast<CFIndex>(text.size()),
            kCFStringEncodingUTF8, false);
        if (string == nullptr) // not UTF-8
            return NotCarriedText(payload, "is text that is not UTF-8");
        return Leaf(string, payload);
    }

    static Built NotCarriedText(uint64_t payload, const char* why) {
        Built built;
        built.outcome = Outcome::NotCarried;
        built.why = why;
        built.weight = 1 + payload;
        return built;
    }

    // False for a lone surrogate.
    static bool Utf16ToUtf8(const unsigned char* units, uint64_t count, std::string& out) {
        out.reserve(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t code = (uint32_t{units[2 * i]} << 8) | units[2 * i + 1];
            if (code >= 0xDC00 && code <= 0xDFFF)
                return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (i + 1 == count)
                    return false;
                const uint32_t next = (uint32_t{units[2 * i + 2]} << 8) | units[2 * i + 3];
                if (next < 0xDC00 || next > 0xDFFF)
                    return false;
                code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else if (code < 0x800) {
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                out += static_cast<char>(0xE0 | (code >> 12));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (code >> 18));
                out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
        }
        return true;
    }

    // The references of a container whose marker is at `at`: `perItem` references per item.
    bool ReadReferences(size_t at, uint64_t perItem, uint64_t& count, size_t& refs) {
        if (!ReadCount(at, count, refs))
            return false;
        if (!Fits(refs, count, perItem * refSize_)) {
            Refuse("a container past the end");
            return false;
        }
        if (!Cover(refs - at + count * perItem * refSize_)) {
            Refuse("objects overlap");
            return false;
        }
        return true;
    }

    uint64_t Reference(size_t refs, uint64_t index) const {
        return ReadUnsigned(refs + index * refSize_, refSize_);
    }

    // Adds a child to a container's height and weight; false once either is beyond bounds.
    bool Account(Built& container, const Built& child) {
        container.height = std::max(container.height, child.height + 1);
        container.weight = SaturatingAdd(container.weight, child.weight);
        if (container.height > zb::cf::kMaxPropertyListDepth) {
            Refuse("nested too deep");
            return false;
        }
        if (container.weight > expansionBound_) {
            Refuse("shared references expand beyond any plausible size");
            return false;
        }
        return true;
    }

    Built BuildArray(size_t at, int depth) {
        uint64_t count;
        size_t refs;
        if (!ReadReferences(at, 1, count, refs))
            return {};
        Built array;
        array.weight = 1;
        bool carried = true;
        ObjectList items;
        items.objects.reserve(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i) {
            const Built item = Build(Reference(refs, i), depth + 1);
            if (item.outcome == Outcome::Refused || !Account(array, item))
                return {};
            if (item.outcome == Outcome::NotCarried)
                carried = false;
            else if (carried)
                items.objects.push_back(CFRetain(item.object));
        }
        if (!carried) {
            array.outcome = Outcome::NotCarried;
            array.why = "is an array holding a value that cannot be carried";
            return array;
        }
        const int height = array.height;
        const uint64_t weight = array.weight;
        array = Leaf(items.CreateArray(), 0);
        array.height = height;
        array.weight = weight;
        return array;
    }

    Built BuildDictionary(size_t at, int depth) {
        uint64_t count;
        size_t refs;
        if (!ReadReferences(at, 2, count, refs))
            return {};
        Built dict;
        dict.weight = 1;
        ObjectList keys, values;
        for (uint64_t i = 0; i < count; ++i) {
            const Built key = Build(Reference(refs, i), depth + 1);
            if (key.outcome == Outcome::Refused)
                return {};
            if (key.outcome == Outcome::Built && CFGetTypeID(key.object) != CFStringGetTypeID())
                return Refuse("a dictionary key that is not a string");
            if (listing_ != nullptr)
                path_.push_back(key.outcome == Outcome::Built ? KeyText(key.object) : "");
            const Built value = Build(Reference(refs, count + i), depth + 1);
            if (listing_ != nullptr)
                path_.pop_back();
            if (value.outcome == Outcome::Refused || !Account(dict, key) || !Account(dict, value))
                return {};
            if (key.outcome == Outcome::NotCarried || value.outcome == Outcome::NotCarried) {
                NoteLeftOut(key, value);
                continue;
            }
            NoteRead(key, value);
            keys.objects.push_back(CFRetain(key.object));
            values.objects.push_back(CFRetain(value.object));
        }
        const int height = dict.height;
        const uint64_t weight = dict.weight;
        dict = Leaf(CFDictionaryCreate(nullptr, keys.objects.data(), values.objects.data(),
                                       static_cast<CFIndex>(keys.objects.size()),
                                       &kCFTypeDictionaryKeyCallBacks,
                                       &kCFTypeDictionaryValueCallBacks),
                    0);
        dict.height = height;
        dict.weight = weight;
        return dict;
    }

    static std::string KeyText(CFTypeRef key) {
        const char* text =
            CFStringGetCStringPtr(static_cast<CFStringRef>(key), kCFStringEncodingUTF8);
        return text != nullptr ? text : "";
    }

    // For a caller that lists what is left out, and where every entry lies.
    void NoteLeftOut(const Built& key, const Built& value) {
        if (listing_ == nullptr)
            return;
        zb::cf::LeftOutEntry entry;
        entry.within = path_;
        entry.nameLeftOut = key.outcome == Outcome::NotCarried;
        if (!entry.nameLeftOut)
            entry.name = KeyText(key.object);
        entry.why = entry.nameLeftOut ? key.why : value.why;
        entry.offset = entry.nameLeftOut ? key.at : value.at;
        listing_->leftOut.push_back(std::move(entry));
    }
    void NoteRead(const Built& key, const Built& value) {
        if (listing_ != nullptr)
            listing_->read.push_back({path_, KeyText(key.object), key.at, value.at});
    }

    const unsigned char* const bytes_;
    const size_t size_;
    std::string& error_;
    zb::cf::BinaryListing* const listing_;
    std::vector<std::string> path_; // the names of the dictionaries being built, outermost first
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    uint64_t objectCount_ = 0;
    uint64_t topObject_ = 0;
    size_t tableOffset_ = 0;
    size_t objectsEnd_ = 0;
    uint64_t covered_ = 0;
    uint64_t expansionBound_ = 0;
    size_t at_ = 0;           // the object being built (or the table or trailer being read)
    std::vector<Slot> slots_; // one per entry of the offset table
};

} // namespace

namespace zb::cf {

CFPropertyListRef CreateFromBinaryPropertyList(const char* bytes, size_t size, std::string& error,
                                               BinaryListing* listing) {
    BinaryReader reader(reinterpret_cast<const unsigned char*>(bytes), size, error, listing);
    return reader.Read();
}

} // namespace zb::cf
