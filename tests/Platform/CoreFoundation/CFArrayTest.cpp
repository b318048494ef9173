/*
 * Checks how a CFArray treats its values under the two kinds of callbacks: retained and released
 * with the type callbacks, stored as bare pointers with none. Bad arguments and indexes are
 * expected to give null or zero.
 */
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

namespace {

TEST(CFArray, TypeCallbacksRetainTheValuesForTheArraysLife) {
    CFStringRef first = CFStringCreateWithCString(nullptr, "first", kCFStringEncodingUTF8);
    CFStringRef second = CFStringCreateWithCString(nullptr, "second", kCFStringEncodingUTF8);
    const void* values[] = {first, second};
    CFArrayRef array = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(CFArrayGetTypeID(), CFGetTypeID(array));
    EXPECT_EQ(2, CFArrayGetCount(array));
    EXPECT_EQ(first, CFArrayGetValueAtIndex(array, 0));
    EXPECT_EQ(second, CFArrayGetValueAtIndex(array, 1));
    // One past the end and below zero both read as null here.
    EXPECT_EQ(nullptr, CFArrayGetValueAtIndex(array, 2));
    EXPECT_EQ(nullptr, CFArrayGetValueAtIndex(array, -1));
    // One reference from the create call and one from the array; releasing the array leaves the
    // first.
    EXPECT_EQ(2, CFGetRetainCount(first));
    CFRelease(array);
    EXPECT_EQ(1, CFGetRetainCount(first));
    CFRelease(first);
    CFRelease(second);
}

TEST(CFArray, NullCallbacksStorePlainPointersAndBadArgumentsGiveNull) {
    // An int is no CF object, so retaining it would be invalid; null callbacks leave it untouched.
    int a = 1;
    const void* values[] = {&a};
    CFArrayRef array = CFArrayCreate(nullptr, values, 1, nullptr);
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(&a, CFArrayGetValueAtIndex(array, 0));
    CFRelease(array);
    EXPECT_EQ(nullptr, CFArrayCreate(nullptr, nullptr, 1, &kCFTypeArrayCallBacks));
    EXPECT_EQ(nullptr, CFArrayCreate(nullptr, values, -1, &kCFTypeArrayCallBacks));
    EXPECT_EQ(0, CFArrayGetCount(nullptr));
}

} // namespace
