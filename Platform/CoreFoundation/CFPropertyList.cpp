#include "CoreFoundation/CFPropertyList.h"

#include "CoreFoundation/Base64Core.h"
#include "CoreFoundation/CFArray.h"
#include "CoreFoundation/CFDataInternal.h"
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFPropertyListInternal.h"
#include "CoreFoundation/CFPropertyListPlainReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr char kBinaryMagic[] = "bplist00";

void SetError(CFStringRef* errorString, const std::string& error) {
    if (errorString == nullptr)
        return;
    *errorString = CFStringCreateWithCString(nullptr, error.c_str(), kCFStringEncodingUTF8);
    if (*errorString != nullptr)
        return;
    // The description quotes the input (an element name), which need not be UTF-8.
    std::string printable = error;
    // Replacing each byte outside ASCII leaves text that is valid UTF-8: a stray 0xE9 becomes '?'.
    for (char& c : printable)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    *errorString = CFStringCreateWithCString(nullptr, printable.c_str(), kCFStringEncodingUTF8);
}

// The one choice of reader for a list's bytes: the binary form by its magic; an XML list of the
// plain shape that the store (as most writers) writes by a scan of its bytes, at a fraction of
// the cost of a document and its walk; every other XML list by the document reader.
CFPropertyListRef CreateWithReaderOfForm(const char* bytes, size_t size, std::string& error) {
    if (size >= sizeof kBinaryMagic - 1 &&
        std::memcmp(bytes, kBinaryMagic, sizeof kBinaryMagic - 1) == 0)
        return zb::cf::CreateFromBinaryPropertyList(bytes, size, error);
    if (CFPropertyListRef list = zb::cf::CreateFromPlainPropertyList(bytes, size))
        return list;
    return zb::cf::CreateFromXMLPropertyListDocument(bytes, size, error);
}

} // namespace

namespace zb::cf {

// Copies dictionaries and arrays recursively and returns a reference the caller releases. The
// result is null when the nesting passes kMaxPropertyListDepth, which bounds the recursion, or
// when a part cannot be copied; a partial copy is never returned.
CFPropertyListRef CreateMutableContainersCopy(CFPropertyListRef propertyList, int depth) {
    if (depth > kMaxPropertyListDepth)
        return nullptr;
    const CFTypeID type = CFGetTypeID(propertyList);
    if (type == CFDictionaryGetTypeID()) {
        auto source = static_cast<CFDictionaryRef>(propertyList);
        CFMutableDictionaryRef copy = CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        if (copy == nullptr)
            return nullptr;
        // The applier is a plain function pointer, so its lambda can capture nothing and takes its
        // state through `context`.
        struct Fill {
            CFMutableDictionaryRef copy;
            int depth;
            bool failed;
        } fill{copy, depth, false};
        CFDictionaryApplyFunction(
            source,
            [](const void* key, const void* value, void* context) {
                auto* f = static_cast<Fill*>(context);
                CFTypeRef item =
                    f->failed ? nullptr : CreateMutableContainersCopy(value, f->depth + 1);
                if (item == nullptr) {
                    // The enumeration cannot be stopped from inside, so the flag turns the
                    // remaining calls into no-ops.
                    f->failed = true;
                    return;
                }
                CFDictionarySetValue(f->copy, key, item);
                // The dictionary has retained the item for itself; this gives up the reference the
                // copy came with.
                CFRelease(item);
            },
            &fill);
        // CFDictionarySetValue reports no failure, and an enumeration short of memory can skip
        // entries, so a loss shows only in the counts: 2 entries copied from 3 is a failure.
        if (fill.failed || CFDictionaryGetCount(copy) != CFDictionaryGetCount(source)) {
            CFRelease(copy);
            return nullptr;
        }
        return copy;
    }
    if (type == CFArrayGetTypeID()) {
        auto source = static_cast<CFArrayRef>(propertyList);
        ObjectList items;
        for (CFIndex i = 0; i < CFArrayGetCount(source); ++i) {
            CFTypeRef item =
                CreateMutableContainersCopy(CFArrayGetValueAtIndex(source, i), depth + 1);
            // One element that cannot be copied fails the whole array, since leaving it out would
            // shift the later indexes.
            if (item == nullptr)
                return nullptr;
            items.objects.push_back(item);
        }
        return items.CreateArray();
    }
    // Other values are shared, not copied. The extra reference lets the caller release the result
    // the same way in every case.
    return CFRetain(propertyList);
}

void DecodePropertyListData(std::string_view text, std::string& bytes) {
    // The decoder appends, so bytes left from an earlier call have to go first.
    bytes.clear();
    zb::base64core::AppendDecodedBase64(text, bytes);
}

void EncodePropertyListData(const unsigned char* bytes, size_t size, const std::string& indent,
                            std::string& out) {
    // Lines of 76 characters: 19 groups of four, from 57 bytes.
    constexpr size_t kBytesPerLine = 57;
    // 57 is a multiple of 3, so padding can occur only on the last line. 100 bytes give lines of
    // 76 and 60 characters; no bytes give no line at all.
    for (size_t start = 0; start < size; start += kBytesPerLine) {
        out += indent;
        zb::base64core::AppendBase64Text(bytes + start, std::min(kBytesPerLine, size - start), out);
        out += '\n';
    }
}

bool ParsePropertyListDate(const char* text, double& absoluteTime) {
    // `consumed` is set only if the scan gets past the final Z, and sscanf does not count %n in
    // its result. Starting at -1 thus exposes a missing Z, and the check for the terminator
    // rejects trailing text.
    int year, month, day, hour, minute, second, consumed = -1;
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &year, &month, &day, &hour, &minute,
                    &second, &consumed) != 6 ||
        consumed < 0 || text[consumed] != '\0')
        return false;
    // %2d also accepts a sign, hence the tests for negative values. The day is not checked against
    // the month: timegm carries 2023-02-31 over to 3 March. Second 60 admits a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 ||
        hour < 0 || minute < 0 || second < 0)
        return false;
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC; mktime would apply the machine's time zone.
    const time_t unixTime = ::timegm(&fields);
    // 978307200 is the number of seconds from 1970 to 2001, so 2001-01-02T00:00:00Z gives 86400.
    absoluteTime = static_cast<double>(unixTime) - 978307200.0;
    return true;
}

void FormatPropertyListDate(double absoluteTime, std::string& out) {
    // The text form holds the years 0000 to 9999 only (the reader takes four digits): a date
    // outside them is written as the reference date, as one that is not finite is, so that the
    // file always reads back. A year before 0000 used to be written with its sign ("-2899-...")
    // and made the whole rewritten file unreadable.
    double unixSeconds = std::floor(absoluteTime) + 978307200.0;
    // The limits are 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z. The test has to precede the
    // cast to time_t, which is undefined for NaN, infinities and values out of range. Flooring
    // above puts -0.5 at 2000-12-31T23:59:59Z, not at the second after it.
    if (!std::isfinite(unixSeconds) || unixSeconds > 253402300799.0 || unixSeconds < -62167219200.0)
        unixSeconds = 978307200.0;
    const time_t unixTime = static_cast<time_t>(unixSeconds);
    struct tm fields = {};
    ::gmtime_r(&unixTime, &fields);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    out += text;
}

CFPropertyListRef CreateFromBinaryListing(const char* bytes, size_t size, BinaryListing& listing,
                                          std::string& error) {
    if (bytes == nullptr || size < sizeof kBinaryMagic - 1 ||
        std::memcmp(bytes, kBinaryMagic, sizeof kBinaryMagic - 1) != 0) {
        error = "not a binary property list";
        return nullptr;
    }
    try {
        return CreateFromBinaryPropertyList(bytes, size, error, &listing);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return nullptr;
    }
}

CFDataRef CreatePropertyListData(CFPropertyListRef propertyList, PropertyListFormat format,
                                 WriteFailure* failure) {
    WriteFailure why = WriteFailure::Other;
    CFDataRef data = nullptr;
    if (propertyList != nullptr) {
        try {
            std::string out;
            const bool written = format == PropertyListFormat::XML
                                     ? WriteXMLPropertyList(propertyList, out, &why)
                                     : WriteBinaryPropertyList(propertyList, out, &why);
            if (written) {
                data = CreateDataTakingBytes(std::move(out));
                why = data != nullptr ? WriteFailure::None : WriteFailure::Other;
            }
        } catch (const std::bad_alloc&) {
            why = WriteFailure::Other;
        }
    }
    if (failure != nullptr)
        *failure = why;
    return data;
}

} // namespace zb::cf

extern "C" {

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef xmlData,
                                                  CFOptionFlags mutabilityOption,
                                                  CFStringRef* errorString) {
    if (errorString != nullptr)
        *errorString = nullptr;
    const char* bytes = reinterpret_cast<const char*>(CFDataGetBytePtr(xmlData));
    const size_t size = static_cast<size_t>(CFDataGetLength(xmlData));
    if (bytes == nullptr || size == 0) {
        SetError(errorString, "no data");
        return nullptr;
    }
    std::string error;
    CFPropertyListRef list = nullptr;
    try {
        list = CreateWithReaderOfForm(bytes, size, error);
        if (list != nullptr && mutabilityOption != kCFPropertyListImmutable) {
            CFPropertyListRef copy = zb::cf::CreateMutableContainersCopy(list);
            CFRelease(list);
            list = copy;
            if (list == nullptr)
                error = "out of memory";
        }
    } catch (const std::bad_alloc&) {
        list = nullptr;
        error = "out of memory";
    }
    if (list == nullptr)
        SetError(errorString, error);
    return list;
}

CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef, CFPropertyListRef propertyList) {
    return zb::cf::CreatePropertyListData(propertyList, zb::cf::PropertyListFormat::XML, nullptr);
}

} // extern "C"
