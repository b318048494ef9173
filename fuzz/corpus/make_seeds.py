#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses, one folder per harness beside this script.

The seeds are committed; run this again only to change them. Property lists come from
plistlib, an implementation independent of ours. Harnesses that split their input with
libFuzzer's FuzzedDataProvider take their small choices from the END of the input (the last
byte picks a mode or a flag), and random-length strings from the front, where a backslash and
the character after it end the string.
"""
import datetime
import pathlib
import plistlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent


def write(harness, seeds):
    folder = HERE / harness
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name.replace(" ", "-")).write_bytes(data if isinstance(data, bytes) else data.encode())


PREFERENCES = {
    "Window Position": "10,20",
    "Recent": "/Users/someone/Documents/Show.qvproj",
    "Empty": "",
    "Binary": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\r\n",
    "Unicode": "caf\u00e9 \u20ac \U0001d11e",
    "Carriage\rReturn": "line one\r\nline two",
    "Output": {"Device": "NDI", "Channel": "3"},
}
EVERY_KIND = {
    "string": "text & <markup>",
    "integer": -42,
    "big": 2**63 - 1,
    "real": 3.25,
    "true": True,
    "false": False,
    "date": datetime.datetime(2024, 5, 17, 12, 30, 45),
    "data": b"\x00\x01\xfe\xff" * 8,
    "array": ["a", 1, [2.5, {"nested": "value"}], b""],
    "dict": {"": "empty name", "k": {"deeper": [True]}},
}
INFO_PLIST = {
    "CFBundleExecutable": "Host",
    "CFBundleIdentifier": "com.example.Host",
    "CFBundleName": "Host",
    "CFBundlePackageType": "BNDL",
}


def xml(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_XML)


def binary(value):
    return plistlib.dumps(value, fmt=plistlib.FMT_BINARY)


def main():
    write("base64_fuzzer", {
        "short": "TWFu\x05\x00",
        "padded": "SGVsbG8sIHdvcmxkIQ==\r\n\x40\x02",
        "lines": ("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2\r\n"
                  "d3h5ejAxMjM0NTY3ODk=\r\n\x00\x3f"),
        "joined": "QQ==QQ==Zm9v  YmFy\t!@#\x01\x10",
        "no alphabet": "=== \r\n ***\x03\x41",
    })
    write("string_numbers_fuzzer", {
        "number": "\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00  -42abc",
        "above 2^31": "\x00" * 16 + "4294967297",
        "beyond 64 bits": "\x00" * 16 + "-99999999999999999999999",
        "guid": "\x00" * 16 + "12345678-9abc-DEF0-1234-56789abcdef0 trailing",
        "braced guid": "\x00" * 16 + "{12345678-9abc-def0-1234-56789abcdef0}",
        "double": "\x00" * 16 + "1e300",
        "hex double": "\x00" * 16 + " 0x1.8p3",
    })
    write("wide_text_fuzzer", {
        "utf8": "plain caf\u00e9 \u20ac \U0001d11e\x00".encode() ,
        "utf8 bad": b"ok \xc0\x80 \xed\xa0\x80 \xf4\x90\x80\x80 \xfc\x84\x80\x80\x80\x80\x00",
        "wide": struct.pack("<8I", 0x41, 0xE9, 0x20AC, 0x1D11E, 0xD800, 0x110000, 0, 0x42) + b"\x01",
        "utf16 le": "A\u00e9\u20ac\U0001d11e\x00z".encode("utf-16-le") + b"\x00\x02",
        "utf16 be": "\ufeffbig endian \U0001f600".encode("utf-16-be") + b"\x01\x02",
        "utf16 lone": b"\x00\xd8\x41\x00\x00\xdc" + b"\x00\x02",
    })
    write("wide_text_c_locale_fuzzer", {
        "ascii": b"plain ASCII text\x01",
        "beyond ascii": "caf\u00e9".encode() + b"\x01",
        "wide": struct.pack("<6I", 0x41, 0x7F, 0x80, 0xE9, 0, 0x10FFFF) + b"\x00",
    })
    write("record_text_fuzzer", {
        "record": "9000;1,2,\n9100;0,\n\x01",
        "dropped lines": "0;5,\n9200;\n-7;-1,-2,\n\x01",
        "carriage returns": "9000;1,\r\n9001; \n2,\x01",
        "bad number": "9000;1,2,\n12x;3,\n\x01",
        "out of range": "2147483648;1,\n\x01",
        "entries": struct.pack("<12i", 9000, 2, 1, 2, 0, 0, -5, 3, 7, 8, 9, 0) + b"\x00",
    })
    write("plist_xml_fuzzer", {
        "preferences": xml(PREFERENCES),
        "every kind": xml(EVERY_KIND),
        "info": xml(INFO_PLIST),
        "array root": xml(["one", 2, 3.5]),
        "string root": xml("just a string"),
        # A text's whitespace beside a CDATA section, a comment or a processing instruction is
        # its own, as plistlib reads it.
        "whitespace beside markup": (
            "<plist version=\"1.0\">\n<dict>\n\t<!-- c -->\n\t<key> <![CDATA[a]]></key>\n"
            "\t<string> <!--c-->b</string>\n\t<key>pi</key>\n\t<string> <?pi x?> </string>\n"
            "</dict>\n</plist>\n"),
    })
    write("plist_binary_fuzzer", {
        "preferences": binary(PREFERENCES),
        "every kind": binary(EVERY_KIND),
        "array root": binary(["one", 2, 3.5]),
        "shared": binary({"a": ["x"] * 4, "b": ["x"] * 4}),
    })
    write("registry_file_fuzzer", {
        "preferences xml": xml(PREFERENCES),
        "preferences binary": binary(PREFERENCES),
        "every kind": xml(EVERY_KIND),
        "array root": xml(["not", "a", "dictionary"]),
        "not a list": "name=value\n",
    })
    write("bundle_info_fuzzer", {
        "executable": xml(INFO_PLIST),
        "no executable": xml({"CFBundleIdentifier": "com.example.Folder"}),
        "number": xml({"CFBundleExecutable": 7}),
        "path": xml({"CFBundleExecutable": "../Host"}),
        "binary": binary(INFO_PLIST),
    })
    write("path_library_fuzzer", {
        "collapse": "_\\\n/a/b/../../c/./../d",
        "start": "_\\\n/../a/b/..",
        "relative": "-\\\na/../b//c///d",
        "unsafe": "<>\\\na<b>:c\"d/e\\\\f|g?h*i.txt.",
        "extensions": "_\\\n/x.y/archive.tar.gz",
    })
    # The plain reader's shape: what the store and plistlib write of texts and subkeys, and
    # the edges of that shape (repeated names, entities, text that is not UTF-8, no prolog).
    plain_preferences = {key: value for key, value in PREFERENCES.items()
                         if "\r" not in key + str(value)}
    write("plist_plain_fuzzer", {
        "preferences": xml(plain_preferences),
        "subkeys": xml({"Output": {"Device": "NDI", "Channel": "3"}, "Empty": {}, "a": "b"}),
        "entities": xml({"<&>\"'": "a > b & c < d", " ": " \t\n "}),
        "repeated": ("<plist><dict><key>a</key><string>1</string><key>b</key><string/>"
                     "<key>a</key><dict><key>x</key><string>2</string></dict></dict></plist>"),
        "not utf-8": (b"<plist><dict><key>k\xff</key><string>v</string><key>v</key>"
                      b"<string>\xc3\x28</string><key>ok</key><string>caf\xc3\xa9</string>"
                      b"</dict></plist>"),
        "empty": xml({}),
        # Not the plain shape (the general reader's alone), one edit away from it.
        "beside markup": ("<plist><dict><key>a</key><string> <!--c-->b</string>"
                          "<key>c</key><string><![CDATA[d]]> </string></dict></plist>"),
    })
    # Pattern and replacement, each ended by a backslash and one more character, then the piece
    # of text; at the end the first search's start, how many times the piece makes the text
    # (1 + the byte modulo 64) and whether wide elements from 0xF0 up lie outside the byte range.
    write("string_replace_fuzzer", {
        "slashes": b"//\\x/\\xabc//def/ghi///x" + bytes([0, 39, 0]),
        "folded": (b"Resources/Fonts/\\xFonts/\\xxxRESOURCES/fonts/yyresources/Fonts/zz"
                   + bytes([3, 29, 0])),
        "letters growing": b"ab\\xXYZ\\xaAbBabABbaq" + bytes([0, 63, 0]),
        "nul": b"a\x00b\\x-\\xa\x00cA\x00ba\x00b\xf5\xfaA\x00B" + bytes([1, 49, 1]),
        "false candidates": (b"aaaaaaaaaaba\\x.\\x" + b"a" * 200 + b"aaaaaaaaaaba"
                             + bytes([0, 19, 0])),
        "long pattern": (b"0123456789/abcdefghij/0123456789/ABCDEFGHIJ/0123456789/abcdefghij/012"
                         b"\\x<>\\xqq0123456789/ABCDEFGHIJ/0123456789/abcdefghij/0123456789/"
                         b"abcdefghij/012" + bytes([5, 15, 0])),
    })


if __name__ == "__main__":
    main()
