/*
 * Checks how the callbacks given at creation decide whether a CFDictionary retains its entries and
 * compares keys by value or by address, and how it answers changes to an immutable dictionary and
 * null or negative arguments. Each test makes its own objects and shares no state with the others.
 * The exact retain counts hold only because every string starts with the one reference that its
 * test owns and gives up at the end.
 */
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

namespace {

CFStringRef Str(const char* text) {
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

TEST(CFDictionary, TypeCallbacksRetainEntriesAndCompareKeysByValue) {
    CFStringRef key = Str("name");
    CFStringRef sameKey = Str("name");
    CFStringRef first = Str("first");
    CFStringRef second = Str("second");
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    ASSERT_NE(nullptr, dict);
    EXPECT_EQ(CFDictionaryGetTypeID(), CFGetTypeID(dict));
    CFDictionarySetValue(dict, key, first);
    // One reference from Str and one from the dictionary make 2.
    EXPECT_EQ(2, CFGetRetainCount(key));
    EXPECT_EQ(2, CFGetRetainCount(first));

    // Another object with the same text finds and replaces the entry.
    CFDictionarySetValue(dict, sameKey, second);
    EXPECT_EQ(1, CFDictionaryGetCount(dict));
    EXPECT_EQ(second, CFDictionaryGetValue(dict, key));
    // Replacing "first" gave up the dictionary's reference, so the count falls from 2 to 1.
    EXPECT_EQ(1, CFGetRetainCount(first));
    CFDictionaryAddValue(dict, key, first); // present: not added
    EXPECT_EQ(second, CFDictionaryGetValue(dict, sameKey));

    // Replacing a value by itself keeps it alive.
    CFDictionarySetValue(dict, key, second);
    // Still one reference from Str and one from the dictionary: the retain and release of the
    // replacement must balance.
    EXPECT_EQ(2, CFGetRetainCount(second));

    CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, dict);
    EXPECT_TRUE(CFEqual(dict, copy));
    // The copy has its own table, so emptying it must leave `dict` with its one entry.
    CFDictionaryRemoveValue(copy, key);
    EXPECT_EQ(0, CFDictionaryGetCount(copy));
    EXPECT_FALSE(CFEqual(dict, copy));
    EXPECT_FALSE(CFDictionaryContainsKey(copy, key));
    EXPECT_EQ(1, CFDictionaryGetCount(dict));

    CFRelease(copy);
    CFRelease(dict);
    // Both dictionaries are gone by now, so any count above 1 would be a reference leaked by a
    // set, the copy or the removal.
    EXPECT_EQ(1, CFGetRetainCount(key));
    EXPECT_EQ(1, CFGetRetainCount(second));
    for (CFTypeRef object :
         {CFTypeRef(key), CFTypeRef(sameKey), CFTypeRef(first), CFTypeRef(second)})
        CFRelease(object);
}

TEST(CFDictionary, ImmutableDictionariesIgnoreChangesAndKeepTheLastOfARepeatedKey) {
    CFStringRef a = Str("a");
    CFStringRef one = Str("1");
    CFStringRef two = Str("2");
    // Two pairs with one key collapse into a single entry, and the later value, "2", wins.
    const void* keys[] = {a, a};
    const void* values[] = {one, two};
    CFDictionaryRef dict = CFDictionaryCreate(
        nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    ASSERT_NE(nullptr, dict);
    EXPECT_EQ(1, CFDictionaryGetCount(dict));
    EXPECT_EQ(two, CFDictionaryGetValue(dict, a));
    // The cast only satisfies the compiler; the object itself stays immutable, so both calls must
    // leave "2" in place.
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(dict), a, one);
    CFDictionaryRemoveValue(const_cast<CFMutableDictionaryRef>(dict), a);
    EXPECT_EQ(two, CFDictionaryGetValue(dict, a));
    CFRelease(dict);

    EXPECT_EQ(nullptr, CFDictionaryCreate(nullptr, nullptr, values, 1, nullptr, nullptr));
    EXPECT_EQ(nullptr, CFDictionaryCreate(nullptr, keys, values, -1, nullptr, nullptr));
    EXPECT_EQ(0, CFDictionaryGetCount(nullptr));
    EXPECT_EQ(nullptr, CFDictionaryGetValue(nullptr, a));
    EXPECT_EQ(nullptr, CFDictionaryCreateMutableCopy(nullptr, 0, nullptr));
    for (CFTypeRef object : {CFTypeRef(a), CFTypeRef(one), CFTypeRef(two)})
        CFRelease(object);
}

TEST(CFDictionary, NullCallbacksKeepPlainPointers) {
    int x = 1, y = 2;
    // Without callbacks nothing is retained and keys compare by address, which is why addresses of
    // plain ints can serve as entries.
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
    CFDictionarySetValue(dict, &x, &y);
    EXPECT_EQ(&y, CFDictionaryGetValue(dict, &x));
    EXPECT_EQ(nullptr, CFDictionaryGetValue(dict, &y));
    const void* key = nullptr;
    const void* value = nullptr;
    // Single variables stand in for the output arrays, which is enough only because the dictionary
    // has exactly one entry.
    CFDictionaryGetKeysAndValues(dict, &key, &value);
    EXPECT_EQ(&x, key);
    EXPECT_EQ(&y, value);
    CFRelease(dict);
}

} // namespace
