// RegistryHelper: wide-text and binary values, and the hexadecimal helpers.
#include "Common/Mac/RegistryHelper.h"

#include "Common/Base64.h"
#include "Common/Mac/RegistryBinaryText.h"
#include "Common/Mac/RegistryTexts.h"

#include <CoreServices/CoreServices.h>

#include <cstring>
#include <new>

namespace {

// Base64 lines of binary values: 64 characters, each line ended by CR LF.
constexpr int kBinaryLineLength = 64;

// Stores `bytes` as Base64 text with `store`; no bytes as the empty text.
template <typename Store>
bool StoreBinary(const ZbMemoryBuffer& bytes, const Store& store) {
    ZbString text;
    // When encoding fails, `store` is not called, so the value already kept is not overwritten
    // with an empty text.
    return RegistryBinaryText::Encode(bytes, text) && store(text);
}

// Takes both cases: 'B' and 'b' each give 11.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // A character that is no hexadecimal digit counts as 0 and is not reported, so DecodeFromHex
    // turns "G1" into the byte 0x01.
    return 0;
}

} // namespace

bool RegistryBinaryText::Encode(const ZbMemoryBuffer& bytes, ZbString& text) {
    // Cleared before anything can fail, so an old text in `text` is not taken for the result.
    text.Clear();
    if (bytes.Size() == 0)
        return true;
    ZbMemoryBuffer encoded;
    // The buffer is sized for the line ends too. For 100 bytes the Base64 is 136 characters, in
    // lines of 64, 64 and 8; three CR LF pairs bring it to 142.
    encoded.init(Base64EstimateEncodedDataSize(bytes.Size(), kBinaryLineLength));
    // Holds the room in the buffer before the call and the length of the text after it.
    size_t encodedLength = encoded.Size();
    if (encoded.Size() == 0 ||
        !Base64EncodeData(bytes.Data(), bytes.Size(), reinterpret_cast<char*>(encoded.Data()),
                          &encodedLength, kBinaryLineLength))
        return false;
    text = ZbString(reinterpret_cast<const char*>(encoded.Data()), encodedLength);
    // A string that came out shorter than the encoded text counts as a failure.
    return text.Size() == encodedLength;
}

// An empty result does not tell a caller whether the text was empty, did not decode or found no
// memory.
ZbMemoryBuffer RegistryBinaryText::Decode(const ZbString& text) {
    ZbMemoryBuffer result;
    if (text.IsEmpty())
        return result;
    ZbMemoryBuffer decoded;
    decoded.init(Base64EstimateDecodedDataSize(text.Size()));
    size_t decodedLength = decoded.Size();
    // `result` is filled only after a successful decoding and only with the decoded length, since
    // the buffer was sized by an estimate.
    if (decoded.Size() != 0 &&
        Base64DecodeData(text.ConstData(), text.Size(), decoded.Data(), &decodedLength))
        result.init(decoded.Data(), decodedLength);
    return result;
}

bool RegistryBinaryText::IsStoredForm(const ZbString& text) {
    // The tolerant decoding reads much that is not the stored form: encoding its bytes again
    // gives the form itself.
    const ZbMemoryBuffer bytes = Decode(text);
    // For example "QUJD" without a line end decodes to three bytes, but encodes again as those
    // four characters and CR LF. Six against four characters gives false.
    ZbString again;
    // The first test rejects empty and undecodable texts. The sizes must match before memcmp,
    // which would otherwise read past the shorter text.
    return bytes.Size() != 0 && Encode(bytes, again) && again.Size() == text.Size() &&
           std::memcmp(again.ConstData(), text.ConstData(), text.Size()) == 0;
}

// The wide texts are judged before their conversion, and the UTF-8 forms again by the overload
// they are passed to, which writes the user domain.
bool RegistryHelper::SetRegistryKeyUnicode(const ZbUnicodeString& key, const ZbUnicodeString& name,
                                           const ZbUnicodeString& value) {
    using RegistryTexts::Name;
    PreferenceFiles::ClearChangeRefusal();
    if (!RegistryTexts::Accept({Name("key", key), Name("name", name), Name("value", value)}))
        return false;
    return SetRegistryKey(key.ToUTF8(), name.ToUTF8(), value.ToUTF8());
}

bool RegistryHelper::FullSetRegistryKeyUnicode(const ZbUnicodeString& key,
                                               const ZbUnicodeString& name,
                                               const ZbUnicodeString& value) {
    using RegistryTexts::Name;
    PreferenceFiles::ClearChangeRefusal();
    if (!RegistryTexts::Accept({Name("key", key), Name("name", name), Name("value", value)}))
        return false;
    return FullSetRegistryKey(key.ToUTF8(), name.ToUTF8(), value.ToUTF8());
}

ZbUnicodeString RegistryHelper::GetRegistryKeyUnicode(const ZbUnicodeString& key,
                                                      const ZbUnicodeString& name) {
    // A name holding a NUL is answered with the empty text, without a lookup.
    if (RegistryTexts::AnyHoldsNul(key, name))
        return ZbUnicodeString();
    const ZbString text = GetRegistryKey(key.ToUTF8(), name.ToUTF8());
    try {
        return text.GetUnicode();
    } catch (const std::bad_alloc&) {
        // Running out of memory in the conversion reads as an empty value instead of reaching the
        // caller as an exception.
        return ZbUnicodeString();
    }
}

bool RegistryHelper::SetRegistryKeyBinary(const ZbString& key, const ZbString& name,
                                          const ZbMemoryBuffer& bytes) {
    return StoreBinary(bytes,
                       [&](const ZbString& text) { return SetRegistryKey(key, name, text); });
}

// The bytes are encoded once and the same text goes to both domains; the result is that of the
// user domain.
bool RegistryHelper::FullSetRegistryKeyBinary(const ZbString& key, const ZbString& name,
                                              const ZbMemoryBuffer& bytes) {
    return StoreBinary(bytes,
                       [&](const ZbString& text) { return FullSetRegistryKey(key, name, text); });
}

ZbMemoryBuffer RegistryHelper::GetRegistryKeyBinary(const ZbString& key, const ZbString& name) {
    return RegistryBinaryText::Decode(GetRegistryKey(key, name));
}

ZbMemoryBuffer RegistryHelper::GetRegistryKeyBinaryAtPath(const ZbString& key, const ZbString& name,
                                                          const ZbString& folder) {
    return RegistryBinaryText::Decode(GetRegistryKeyAtPath(key, name, folder));
}

ZbString RegistryHelper::EncodeToHex(const ZbString& bytes) {
    static const char hexChar[] = "0123456789ABCDEF";
    if (bytes.IsEmpty())
        return ZbString();
    ZbMemoryBuffer text;
    text.init(bytes.Size() * 2);
    if (text.Size() == 0)
        return ZbString();
    for (size_t i = 0; i < bytes.Size(); ++i) {
        // Made unsigned first: where char is signed, a byte such as 0xAB would be negative and its
        // shift would index outside hexChar. As 0xAB it gives 10 and 11, thus "AB".
        const auto byte = static_cast<unsigned char>(bytes[i]);
        text.Data()[2 * i] = static_cast<unsigned char>(hexChar[byte >> 4]);
        text.Data()[2 * i + 1] = static_cast<unsigned char>(hexChar[byte & 0x0F]);
    }
    return ZbString(reinterpret_cast<const char*>(text.Data()), text.Size());
}

ZbString RegistryHelper::DecodeFromHex(const ZbString& text) {
    // Two digits make a byte, so a text of odd length is refused whole and gives the empty string.
    if (text.IsEmpty() || text.Size() % 2 != 0)
        return ZbString();
    ZbMemoryBuffer bytes;
    bytes.init(text.Size() / 2);
    if (bytes.Size() == 0)
        return ZbString();
    // Each pair is high digit first: "4A" gives 4 * 16 + 10 = 74.
    for (size_t i = 0; i < bytes.Size(); ++i)
        bytes.Data()[i] = static_cast<unsigned char>(HexDigitValue(text[2 * i]) * 16 +
                                                     HexDigitValue(text[2 * i + 1]));
    // The length is passed because decoded bytes may include zeros, which would end a C string
    // early.
    return ZbString(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
}
