// The plain reader against the document reader: a list of the plain shape must read the same
// through both, by every call the library makes; anything else must be left to the document
// reader untouched.
#include "Support/PropertyListObservation.h"

#include "CoreFoundation/CFPropertyListInternal.h"
#include "CoreFoundation/CFPropertyListPlainReader.h"

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

// The line feed at the end lets a case join the declaration straight to a root element, and a
// space put before the whole string gives the case where the declaration isn't at byte 0.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kDoctype = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// A file as the store writes it, around the entries of its root dictionary.
std::string StoreFile(const std::string& entries) {
    // The entries go in as they are, so they must be complete key and value pairs; a half pair
    // would make a different document from the one the row describes.
    return kDeclaration + kDoctype + "<plist version=\"1.0\">\n<dict>\n" + entries +
           "</dict>\n</plist>\n";
}

// Nothing is escaped here. That lets rows pass raw bytes such as \xFF or ready-made entities, and
// it means a caller wanting a literal ampersand or less-than sign must write the entity itself.
std::string Entry(const std::string& key, const std::string& text) {
    return "\t<key>" + key + "</key>\n\t<string>" + text + "</string>\n";
}

// The depth counts the dictionaries around the innermost string: 0 gives the bare string, 2 gives
// a dictionary in a dictionary holding it. The callers put the result under a key of the root, so
// the root is one more level on top.
std::string Nested(int depth) {
    return depth == 0 ? "<string>deepest</string>"
                      : "<dict><key>d</key>" + Nested(depth - 1) + "</dict>";
}

// The size is passed beside the pointer, so a NUL byte inside the input reaches the reader instead
// of ending it. Null means that the reader gave up; otherwise the caller owns the result.
CFPropertyListRef ReadPlain(const std::string& bytes) {
    return zb::cf::CreateFromPlainPropertyList(bytes.data(), bytes.size());
}

// The error text is dropped, so a caller sees a refusal only as null. The test that compares error
// texts calls the document reader directly for that reason.
CFPropertyListRef ReadDocument(const std::string& bytes) {
    std::string error;
    return zb::cf::CreateFromXMLPropertyListDocument(bytes.data(), bytes.size(), error);
}

// CFRelease must not be given null, and the tests here go on after a failed EXPECT with whatever
// pointer they hold, so the guard keeps one failure from ending the whole run.
void Release(CFTypeRef object) {
    if (object != nullptr)
        CFRelease(object);
}

// The text in "what" names the row in failure messages. The bytes are a std::string because some
// rows hold NUL or bytes that are not UTF-8.
struct Case {
    const char* what;
    std::string bytes;
};

TEST(PlainPropertyList, ReadsThePlainShapeAsTheDocumentReaderDoes) {
    // Rows with a repeated name pin down order as well as value: a=1, b=2, a=3 must read as a=3
    // followed by b=2. When the last value of a is the byte \xFF, a is absent and its earlier
    // value 1 does not come back. The nesting row uses exactly kMaxPlainDepth; its counterpart in
    // the next test uses one more.
    const Case cases[] = {
        {"a file of the store",
         StoreFile(Entry("Window Position", "10,20") + Entry("Recent", "/Users/a/Show.qvproj") +
                   "\t<key>Output</key>\n\t<dict>\n\t\t<key>Device</key>\n\t\t<string>NDI</"
                   "string>\n\t</dict>\n\t<key>Empty Subkey</key>\n\t<dict/>\n")},
        {"no declaration, no document type, a bare <plist>",
         "<plist><dict><key>a</key><string>b</string></dict></plist>"},
        {"a document type with '>' inside quotes and no public identifier",
         "<!DOCTYPE plist SYSTEM 'a>b'><plist><dict><key>a</key><string>b</string></dict></plist>"},
        {"whitespace around the prolog and the root, and a declaration alone",
         kDeclaration +
             " \t\n<plist>\n\t<dict><key>a</key>\n\n<string>b</string></dict>\n</plist> \n\t"},
        {"a root <dict/>", kDeclaration + "<plist version=\"1.0\">\n<dict/>\n</plist>\n"},
        {"an empty root <dict> holding whitespace", "<plist>\n<dict>\n \t\n</dict>\n</plist>"},
        {"a repeated name: the last wins, in the place of the first",
         StoreFile(Entry("a", "1") + Entry("b", "2") + Entry("a", "3"))},
        {"a repeated name whose last value is not UTF-8 reads as absent",
         StoreFile(Entry("a", "1") + Entry("b", "2") + Entry("a", "\xFF"))},
        {"a key or a value that is not UTF-8 is left out",
         StoreFile(Entry("bad\xC3", "1") + Entry("good", "2") + Entry("worse", "\xC0\x80") +
                   Entry("caf\xC3\xA9", "\xE2\x82\xAC \xF0\x9D\x84\x9E"))},
        {"the five named entities, in keys and values",
         StoreFile(Entry("&amp;&lt;&gt;&quot;&apos;", "x &lt;y&gt; &amp;&amp; &quot;z&apos;") +
                   Entry("&lt;", "&amp;"))},
        {"empty texts", StoreFile(Entry("", "") + "<key>e</key><string/>")},
        {"texts of whitespace only, kept whole",
         StoreFile(Entry(" ", " \t\n ") + Entry("\n", "\t") + "<key>t</key><string>\n</string>")},
        {"texts holding '>', quotes and a CDATA end", StoreFile(Entry("a>b", "]]> \"'' -->"))},
        {"nested dictionaries with repeated and emptied names",
         StoreFile("<key>s</key><dict>" + Entry("x", "1") + Entry("x", "2") +
                   "<key>y</key><dict/><key>z</key><dict>" + Entry("deep", "v") + "</dict>" +
                   Entry("w\xFF", "gone") + "</dict>" + Entry("after", "nested") +
                   "<key>s2</key><dict>" + Entry("only", "one") + "</dict>")},
        {"a name that is first a dictionary, then a string",
         StoreFile("<key>a</key><dict>" + Entry("x", "1") + "</dict>" + Entry("a", "text"))},
        {"nesting as deep as the plain reader goes",
         "<plist><dict><key>d</key>" + Nested(zb::cf::kMaxPlainDepth) + "</dict></plist>"},
        {"a value of markup-free text at the edge of the file",
         "<plist><dict><key>k</key><string>" + std::string(5000, 'x') + "</string></dict></plist>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFPropertyListRef plain = ReadPlain(c.bytes);
        CFPropertyListRef document = ReadDocument(c.bytes);
        // Without this check two null results could pass as equal, and a plain reader that refused
        // everything would go unnoticed.
        ASSERT_NE(nullptr, plain) << "the plain reader gave up";
        ASSERT_NE(nullptr, document);
        EXPECT_EQ("", zb::test::Differences(plain, document));
        Release(plain);
        Release(document);
        // Again with the calls in the other order on each side.
        plain = ReadPlain(c.bytes);
        // Both lists are read afresh, because the first comparison has already looked through the
        // old objects and values are built on first use. Swapping the arguments below then lets
        // the other list be the first one asked.
        document = ReadDocument(c.bytes);
        EXPECT_EQ("", zb::test::Differences(document, plain));
        Release(plain);
        Release(document);
    }
}

// Each of these leaves the plain shape at one place; the document reader reads it (or refuses
// it) exactly as it would without the plain reader.
TEST(PlainPropertyList, GivesUpOnAnythingElse) {
    // Head and tail together make a complete list of the plain shape, so a row that inserts
    // something between them departs from it at that one place. The closing plist tag has 8
    // characters, which is what the rows cut from the tail when they need the text up to the end
    // of the root dictionary. The cut at 30 keeps the 13 characters of head and 17 of tail, ending
    // inside the opening string tag.
    const std::string tail = "<key>a</key><string>b</string></dict></plist>";
    const std::string head = "<plist><dict>";
    const Case cases[] = {
        {"a byte order mark", "\xEF\xBB\xBF" + head + tail},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + head +
                                 "<key>caf\xE9</key><string>b</string></dict></plist>"},
        {"a declaration after whitespace", " " + kDeclaration + head + tail},
        {"a declaration that says more", "<?xml version=\"1.0\" encoding=\"UTF-8\" "
                                         "standalone=\"yes\"?>" +
                                             head + tail},
        {"an internal subset", "<!DOCTYPE plist [<!ENTITY e \"x\">]>" + head +
                                   "<key>a</key><string>&e;</string></dict></plist>"},
        {"a document type of another name", "<!DOCTYPE plists>" + head + tail},
        {"a carriage return between elements", head + "\r\n" + tail},
        {"a carriage return in a text",
         head + "<key>a</key><string>b\r\nc</string></dict></plist>"},
        {"a comment", head + "<!-- note -->" + tail},
        {"a CDATA section", head + "<key>a</key><string><![CDATA[<b>]]></string></dict></plist>"},
        {"a processing instruction", head + "<?pi x?>" + tail},
        {"a character reference", head + "<key>a</key><string>&#65;</string></dict></plist>"},
        {"a reference to U+0000", head + "<key>a</key><string>x&#0;y</string></dict></plist>"},
        {"an unknown entity", head + "<key>a</key><string>&nbsp;</string></dict></plist>"},
        {"a bare ampersand", head + "<key>a</key><string>a & b</string></dict></plist>"},
        {"a NUL byte in a text", head + "<key>a</key><string>x\0y</string></dict></plist>"s},
        {"a control byte in a text", head + "<key>a\x01</key><string>b</string></dict></plist>"},
        {"an integer", head + "<key>a</key><integer>1</integer></dict></plist>"},
        {"an array", head + "<key>a</key><array/></dict></plist>"},
        {"a boolean", head + "<key>a</key><true/></dict></plist>"},
        {"an attribute on a key", head + "<key id=\"1\">a</key><string>b</string></dict></plist>"},
        {"a space inside a tag", head + "<key >a</key><string>b</string></dict></plist>"},
        {"an empty-element key", head + "<key/><string>b</string></dict></plist>"},
        {"markup inside a text", head + "<key>a</key><string>b<b/></string></dict></plist>"},
        {"stray text between entries", head + "x" + tail},
        {"a key without a value", head + "<key>a</key></dict></plist>"},
        {"a second value in <plist>",
         head + tail.substr(0, tail.size() - 8) + "<string>x</string></plist>"},
        {"text after </plist>", head + tail + "x"},
        {"a file cut short", (head + tail).substr(0, 30)},
        {"no <plist>", "<dict>" + tail.substr(0, tail.size() - 8)},
        {"a root that is no dictionary", "<plist><string>b</string></plist>"},
        {"another version", "<plist version=\"2.0\"><dict>" + tail},
        {"nesting deeper than the plain reader goes",
         "<plist><dict><key>d</key>" + Nested(zb::cf::kMaxPlainDepth + 1) + "</dict></plist>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFPropertyListRef plain = ReadPlain(c.bytes);
        // An EXPECT rather than an ASSERT, so that the comparison below still runs for this row
        // and the remaining rows are tried. The guarded release then covers a list that should not
        // have been made.
        EXPECT_EQ(nullptr, plain);
        Release(plain);
        std::string publicError, documentError;
        // This is the general way in, compared with a direct call of the document reader on the
        // same bytes. The results must agree whether the list is read or refused, and so must the
        // error texts, so giving up may leave no trace that a caller could see.
        CFPropertyListRef read = zb::test::Parse(c.bytes, &publicError);
        CFPropertyListRef document = zb::cf::CreateFromXMLPropertyListDocument(
            c.bytes.data(), c.bytes.size(), documentError);
        EXPECT_EQ("", zb::test::Differences(read, document));
        EXPECT_EQ(documentError, publicError);
        Release(read);
        Release(document);
    }
}

// Several threads read one root at once, as readers of a cached preference file do, each
// building values on first use; ThreadSanitizer runs this suite.
TEST(PlainPropertyList, ThreadsReadOneDictionaryAtOnce) {
    // The same 200 entries serve the root and the dictionary under "sub", so each name exists at
    // both levels and a value taken from the wrong level would have to be told apart by its place,
    // not its text.
    std::string entries;
    for (int i = 0; i < 200; ++i)
        entries += Entry("name" + std::to_string(i), "value" + std::to_string(i));
    const std::string bytes = StoreFile(entries + "<key>sub</key><dict>" + entries + "</dict>");
    CFPropertyListRef document = ReadDocument(bytes);
    // The expected text comes from the document reader on one thread, before any sharing starts,
    // so the threads are held to an independent result and not to each other.
    const std::string expected = zb::test::Observe(document);
    Release(document);
    const auto root = static_cast<CFDictionaryRef>(ReadPlain(bytes));
    ASSERT_NE(nullptr, root);
    // The slots exist before the first thread starts and the vector is not resized afterwards, so
    // each thread can write its own slot without a lock.
    std::vector<std::string> seen(6);
    std::vector<std::thread> readers;
    for (size_t t = 0; t < seen.size(); ++t)
        readers.emplace_back([&, t] {
            // Half the threads look names up before anything enumerates the root.
            if (t % 2 == 0)
                for (int i = 0; i < 200; ++i) {
                    CFStringRef name = CFStringCreateWithCString(
                        nullptr, ("name" + std::to_string(i)).c_str(), kCFStringEncodingUTF8);
                    // The value is not checked here: the lookup is made for its effect, which is
                    // to have values built while other threads enumerate the root. The comparison
                    // of the observed texts shows whether that went wrong.
                    CFDictionaryGetValue(root, name);
                    CFRelease(name);
                }
            seen[t] = zb::test::Observe(root);
        });
    // The joins must come before the slots are read and before the root is released, since the
    // threads use both by reference.
    for (std::thread& reader : readers)
        reader.join();
    for (const std::string& observed : seen)
        EXPECT_EQ(expected, observed);
    CFRelease(root);
}

} // namespace
