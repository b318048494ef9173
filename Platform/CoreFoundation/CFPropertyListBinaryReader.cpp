// Reading binary property lists ("bplist00") with libplist: the parsed tree is turned into
// ordinary Core Foundation objects (such files are small: they come from elsewhere).
#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFDate.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFNumber.h"
#include "CoreFoundation/CFPropertyListInternal.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

using zb::cf::ObjectList;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

CFTypeRef CreateObject(plist_t node, int depth, std::string& error);

CFTypeRef CreateDictionary(plist_t node, int depth, std::string& error) {
    ObjectList keys, values;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    std::unique_ptr<void, MallocFree> iteratorHolder(iterator);
    const uint32_t count = plist_dict_get_size(node);
    for (uint32_t i = 0; i < count; ++i) {
        char* rawKey = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &rawKey, &item);
        std::unique_ptr<char, MallocFree> key(rawKey);
        if (key == nullptr || item == nullptr)
            break;
        CFStringRef keyString =
            CFStringCreateWithCString(nullptr, key.get(), kCFStringEncodingUTF8);
        if (keyString == nullptr) {
            error = "a key is not valid UTF-8";
            return nullptr;
        }
        keys.objects.push_back(keyString);
        CFTypeRef value = CreateObject(item, depth + 1, error);
        if (value == nullptr)
            return nullptr;
        values.objects.push_back(value);
    }
    return CFDictionaryCreate(nullptr, keys.objects.data(), values.objects.data(),
                              static_cast<CFIndex>(keys.objects.size()),
                              &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

CFTypeRef CreateArray(plist_t node, int depth, std::string& error) {
    ObjectList items;
    const uint32_t count = plist_array_get_size(node);
    for (uint32_t i = 0; i < count; ++i) {
        CFTypeRef item = CreateObject(plist_array_get_item(node, i), depth + 1, error);
        if (item == nullptr)
            return nullptr;
        items.objects.push_back(item);
    }
    return items.CreateArray();
}

CFTypeRef CreateObject(plist_t node, int depth, std::string& error) {
    if (node == nullptr) {
        error = "a missing value";
        return nullptr;
    }
    if (depth > zb::cf::kMaxPropertyListDepth) {
        error = "property list nested too deep";
        return nullptr;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_DICT:
        return CreateDictionary(node, depth, error);
    case PLIST_ARRAY:
        return CreateArray(node, depth, error);
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        CFStringRef string =
            text == nullptr ? nullptr
                            : CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text),
                                                      static_cast<CFIndex>(length),
                                                      kCFStringEncodingUTF8, false);
        if (string == nullptr)
            error = "a string is not valid UTF-8";
        return string;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return CFRetain(value ? kCFBooleanTrue : kCFBooleanFalse);
    }
    case PLIST_UINT: {
        // libplist keeps every integer as 64 bits; negative ones come back as their bit pattern.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        const int64_t signedValue = static_cast<int64_t>(value);
        return CFNumberCreate(nullptr, kCFNumberSInt64Type, &signedValue);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return CFDateCreate(nullptr, seconds + microseconds / 1e6);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes),
                            bytes == nullptr ? 0 : static_cast<CFIndex>(length));
    }
    default:
        error = "not a property-list value (a keyed-archive identifier?)";
        return nullptr;
    }
}

} // namespace

namespace zb::cf {

CFPropertyListRef CreateFromBinaryPropertyList(const char* bytes, size_t size, std::string& error) {
    if (size > std::numeric_limits<uint32_t>::max()) {
        error = "binary property list too large";
        return nullptr;
    }
    plist_t root = nullptr;
    plist_from_bin(bytes, static_cast<uint32_t>(size), &root);
    std::unique_ptr<void, PlistFree> rootHolder(root);
    if (root == nullptr) {
        error = "not a well-formed binary property list";
        return nullptr;
    }
    return CreateObject(root, 0, error);
}

} // namespace zb::cf
